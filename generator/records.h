// The records of an RSS file: reading its lines, telling the four record
// forms apart, taking the grouping prefix off a grouped record, and the few
// tests the run makes on each record before it joins a stay.
//
// Positions in comments count from 1, as the record layouts do; the code
// uses 0-based fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "generator/run_types.h"

namespace korval {

// The first read of a file takes at most this many characters, its line end
// counted as one: a first line that reaches it is refused.
inline constexpr std::size_t kFirstReadLimit = 60000;
// Every later read takes at most this many; a longer line comes in pieces,
// each piece being one record.
inline constexpr std::size_t kLaterReadLimit = 59999;

// Shortest RUM text that may join a stay.
inline constexpr std::size_t kMinimumRumLength = 80;

// The form of a line as read, at positions 10 to 12: the format version of
// its RUM text ("011", "012"), or, for a grouped line, "1" and the last two
// characters of that version ("111", "112").
namespace rss_line {
inline constexpr common::Field kForm = vq9::kText011.version;
inline constexpr char kGroupedMark = '1';
}  // namespace rss_line

// The formats a RUM text of this generator may have, with their layouts.
inline constexpr const auto& kAcceptedFormats = vq9::kFormats9;

// The layout the generator reads the RUM texts of a stay with: the fields
// it reads itself stand at the same places in every accepted format.
inline constexpr const vq9::TextLayout& kStayText = vq9::kText011;
static_assert(vq9::kText012.finess.pos == kStayText.finess.pos && vq9::kText012.version.pos == kStayText.version.pos &&
              vq9::kText012.rss.pos == kStayText.rss.pos && vq9::kText012.unit.pos == kStayText.unit.pos &&
              vq9::kText012.unit_type.pos == kStayText.unit_type.pos &&
              vq9::kText012.second_type.pos == kStayText.second_type.pos);

namespace rum_fields {
inline constexpr common::Field kFiness = kStayText.finess;
inline constexpr common::Field kVersion = kStayText.version;
inline constexpr common::Field kRss = kStayText.rss;
}  // namespace rum_fields

inline constexpr std::string_view kNoFiness = "000000000";

// Reads the lines of an RSS file through a buffer of its own, so that a line
// of any length is read whole into a growing string.
//
// A line end is "\n" or "\r\n", both counted as one character and removed;
// a last line without a line end is read whole. A read takes at most `limit`
// characters, its line end included: a longer line is left for the next read.
// A line holding a NUL byte is cut there, since the engine takes each RUM as
// a NUL-terminated text and must see the same length as the classification.
class LineReader {
public:
    enum class Status {
        line,   // a line or a piece of one was read
        end,    // the file is exhausted
        error,  // reading failed
    };

    // Reads from `file`, which stays owned by the caller.
    explicit LineReader(std::FILE* file, std::size_t buffer_size = 1 << 16);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads the next line into `line`. `taken` receives the number of
    // characters the read took, the line end counted as one.
    Status read(std::string& line, std::size_t limit, std::size_t& taken);
    // Bytes taken from the file so far, line ends as stored in it.
    std::uint64_t bytes_read() const { return bytes_read_; }
    // Calls `hook` before every read that would wait for the file's writer
    // (a pipe with nothing ready); never for a regular file.
    void call_before_waiting(std::function<void()> hook) { before_wait_ = std::move(hook); }

private:
    bool refill();
    bool read_more();
    void drop_crlf_pairs();

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool held_cr_ = false;  // a CR at the end of a block waits for its LF
    bool eof_ = false;
    bool failed_ = false;
    std::uint64_t bytes_read_ = 0;
    std::function<void()> before_wait_;
};

// The expected length of a line of the given form from its own counts, or
// -1 for a line of no known form.
std::int64_t expected_line_length(std::string_view line);

// What a line as read is: its format code, the length of its grouping
// prefix (the RUM text follows it) and the grouping read from that prefix.
struct LineForm {
    std::int16_t format_code = kFormatUnknown;
    std::size_t prefix = 0;
    std::array<char, kReadGroupingWidth> read_grouping{};  // blanks for an ungrouped line
};

// Classifies a line as read, where it lies: fills `form` and counts the line
// in the format counters (codes 9 and 10). Gives the format code.
std::int16_t classify_line(std::string_view line, LineForm& form, Counters& counters);

// classify_line() on a RUM of the stay buffer: sets its format code and
// `rum.read_grouping`, and takes the prefix off `rum.text`, which holds the
// line on entry and the RUM text on return.
std::int16_t classify(StayRum& rum, Counters& counters);

// True when a RUM text may join a stay: an accepted format version at
// positions 10 to 12 ("011" or "012") and at least 80 characters.
bool is_acceptable(std::string_view rum_text);

// The RSS number of a RUM text (positions 13 to 19), fewer characters when
// the text is short.
inline std::string_view rss_number(std::string_view rum_text) {
    return common::field(rum_text, rum_fields::kRss);
}

// Takes the file's FINESS from a RUM text while none was found:
// while `finess` is still "000000000" it becomes the first nine characters
// of the text (fewer when the text is shorter).
void take_finess(std::string& finess, std::string_view rum_text);

}  // namespace korval
