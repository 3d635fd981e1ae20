// The stays of an RSS file of any of the record forms: plain RUM texts
// ("007", "008", "011", "012"), RUM texts after a 12-character grouping
// prefix ("107", "108") or a 15-character one ("109" to "112"), with or
// without the header line of a private-sector file. The prefix is taken off
// and kept; consecutive RUMs with the same RSS number form one stay, as the
// generators cut them: a line that cannot be a RUM is reported with its line
// number and why, and the RUMs gathered before it are dropped with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqgroup {

// Most RUMs of a stay the engines group; a longer stay is reported instead.
inline constexpr std::size_t kMaxRums = 25;
// Shortest RUM text that may join a stay.
inline constexpr std::size_t kMinimumRumLength = 80;

struct InputRum {
    std::string text;    // the RUM text, prefix taken off
    std::string prefix;  // the grouping prefix as read (empty when none)
    std::int64_t line = 0;
};

struct InputStay {
    std::vector<InputRum> rums;  // every RUM of the stay, more than 25 included
    std::int64_t first_line() const { return rums.empty() ? 0 : rums.front().line; }
};

// A line that is not a RUM, and why.
struct Problem {
    std::int64_t line = 0;
    std::string why;
};

// The length of the grouping prefix of a line by its form (positions 10 to
// 12), or nothing when the line has none of the record forms.
std::optional<std::size_t> prefix_length(std::string_view line);

// The RSS number of a RUM text (positions 13 to 19).
std::string_view rss_number(std::string_view rum);

// Why a RUM text cannot join a stay, or nothing when it can.
std::optional<std::string> rum_problem(std::string_view rum);

// True when the first bytes of a file are not those of a text file: a NUL
// byte, or control characters (other than tab, line ends and form feed) in
// more than one byte in a hundred.
bool looks_binary(std::string_view head);

class StayReader {
public:
    // Reads `file`, which stays the caller's.
    explicit StayReader(std::FILE* file) : file_(file) {}
    StayReader(const StayReader&) = delete;
    StayReader& operator=(const StayReader&) = delete;

    enum class Next { stay, end, binary, read_error };

    // The next stay into `stay`; the lines found not to be RUMs on the way
    // are appended to `problems`. `binary` is given once, for a file whose
    // first block is not text, and nothing of it is read.
    Next next(InputStay& stay, std::vector<Problem>& problems);

    std::int64_t lines_read() const { return line_number_; }
    std::uint64_t bytes_read() const { return bytes_read_; }
    // True when the first line was a header line, not a RUM.
    bool had_header() const { return had_header_; }

private:
    enum class Line { line, end, error };
    Line read_line(std::string& line);
    bool refill();

    std::FILE* file_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool started_ = false;
    bool had_header_ = false;
    std::int64_t line_number_ = 0;
    std::uint64_t bytes_read_ = 0;
    std::optional<InputRum> ahead_;  // the first RUM of the next stay
    std::string line_;
};

}  // namespace vqgroup
