// The side inputs of a run (the medical-unit file, the geographic table) and
// the lines of the side outputs (sequence numbers, grouping differences).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/files.h"
#include "generator/digits.h"
#include "generator/run_types.h"

namespace korval {

inline constexpr std::size_t kUnitEntryWidth = 34;
inline constexpr std::size_t kMaxUnitEntries = 2000;

// The unit table: one 34-character entry per line of the unit file.
class UnitTable {
public:
    enum class LoadResult { ok = 1, cannot_open = 2, too_many = 3 };
    // Loads `path` (the empty path: an empty table). On failure `message`
    // receives the log text (Windows-1252, with its line end).
    LoadResult load(const std::string& path, std::string& message);
    // Looks the unit of `rum` up: sets its unit index and type replaced flag
    // and may rewrite its unit type code (positions 53-54).
    void look_up(StayRum& rum) const;
    // Whether the unit type of a RUM is in force at its exit date (DDMMYYYY).
    bool in_force(int unit_index, std::string_view exit_date) const;
    std::size_t size() const { return entries_.size(); }
    const std::string& entry(std::size_t i) const { return entries_[i]; }

private:
    std::vector<std::string> entries_;
    // Unit code (entry positions 18-21, its four characters packed into one
    // number) -> index of its first entry, so that a look-up costs one hash
    // probe instead of a scan of up to 2000 entries.
    std::unordered_map<std::uint32_t, int> first_entry_;
};

// Where a postal code is looked up in codegeog.tab: the index slot and the
// record key (the number of its last two digits).
struct GeoKey {
    int slot = 0;
    int key = 0;
};

// The slot and key of a postal code that passed the validity rule (five
// digits, or "2A"/"2B" in either case followed by three digits); nothing for
// another code.
std::optional<GeoKey> geo_key(std::string_view postal_code);

// A five-character geographic code, held in place: a stay's code is worked
// out and copied into its record without a string of its own.
struct GeoCode {
    std::array<char, 5> chars{};
    std::string_view view() const { return {chars.data(), chars.size()}; }
    operator std::string_view() const { return view(); }
    friend bool operator==(const GeoCode& a, std::string_view b) { return a.view() == b; }
};

// The five characters of a packed geographic code; nothing for a value of
// 10 x 25289 or more, which no character of the first alphabet stands for.
std::optional<GeoCode> unpack_geo_code(std::uint32_t value);

// The geographic table codegeog.tab, read whole when it is opened (a run
// holds it while another process may rewrite it).
class GeoTable {
public:
    // False when the file cannot be opened; the fallback code then applies.
    // The code of every slot and key is worked out here, once.
    bool open(const std::string& path);
    bool is_open() const { return file_.is_open(); }
    // The five-character geographic code of a postal code; the fallback code
    // when the table is not open, and also when the index or the records that
    // the look-up needs lie outside the file or are reversed.
    GeoCode code(std::string_view postal_code, Config config) const;
    void close() {
        file_.close();
        codes_.clear();
    }

private:
    void work_out_codes();

    common::FileInMemory file_;
    // The code of slot s and key k at s * 100 + k, a first character NUL
    // where the fallback code applies: the look-up of a stay is one read.
    std::vector<GeoCode> codes_;
};

// The geographic code when codegeog.tab is not open.
GeoCode fallback_geo_code(std::string_view postal_code);

// "%s%7.7s%010d\n": RSA number (10 digits), RSS number, first record number.
std::string sequence_line(std::string_view rsa_number10, std::string_view rss, std::int32_t first_record);
// The same line appended to `line`.
void append_sequence_line(std::string& line, std::string_view rsa_number10, std::string_view rss,
                          std::int32_t first_record);

// True when one of the N characters at `text` is a NUL, for N >= 4: words
// that cover them (the last one overlapping the one before) are each tested
// for a zero byte at once.
template <std::size_t N>
[[gnu::always_inline]] inline bool holds_nul(const char* text) {
    static_assert(N >= 4);
    using Word = std::conditional_t<(N >= 8), std::uint64_t, std::uint32_t>;
    constexpr std::size_t kWord = sizeof(Word);
    constexpr Word kOnes = static_cast<Word>(-1) / 0xFF;  // 0x01 in every byte
    constexpr Word kHighs = kOnes * 0x80;
    const auto has_zero_byte = [text](std::size_t at) {
        Word w = 0;
        std::memcpy(&w, text + at, kWord);
        return ((w - kOnes) & ~w & kHighs) != 0;
    };
    bool nul = false;
    for (std::size_t at = 0; at + kWord < N; at += kWord) nul |= has_zero_byte(at);
    return nul || has_zero_byte(N - kWord);
}

// The parts of the usual sequence line, for the writers that build one per stay.
namespace sequence_line_parts {
inline constexpr std::size_t kNumberWidth = 10;
inline constexpr std::size_t kRssWidth = 7;
inline constexpr std::size_t kRecordNumberWidth = 10;
inline constexpr std::size_t kLineWidth = kNumberWidth + kRssWidth + kRecordNumberWidth + 1;

// The first record number and the line end, at the end of a line of `tail`
// (the RSS number and what follows it). The first record number is at
// least 1; a negative value never comes from the run and is written as 0
// rather than with a minus sign. Ten digits hold every 32-bit value.
[[gnu::always_inline]] inline void put_record_number(char* tail, std::int32_t first_record) {
    write_digits<kRecordNumberWidth>(tail + kRssWidth, static_cast<std::uint32_t>(std::max<std::int32_t>(first_record, 0)));
    tail[kRssWidth + kRecordNumberWidth] = '\n';
}

// The usual line: an RSA number of ten characters and an RSS number of at
// least seven, neither holding a NUL, go in as they are.
[[gnu::always_inline]] inline bool is_usual(std::string_view rsa_number10, std::string_view rss) {
    return rsa_number10.size() == kNumberWidth && rss.size() >= kRssWidth && !holds_nul<kNumberWidth>(rsa_number10.data()) &&
           !holds_nul<kRssWidth>(rss.data());
}
[[gnu::always_inline]] inline void put_usual(char* line, std::string_view rsa_number10, std::string_view rss,
                                             std::int32_t first_record) {
    std::memcpy(line, rsa_number10.data(), kNumberWidth);
    std::memcpy(line + kNumberWidth, rss.data(), kRssWidth);
    put_record_number(line + kNumberWidth, first_record);
}
}  // namespace sequence_line_parts

// put_sequence_line() for a line that is not of the usual form.
void put_unusual_sequence_line(std::string& line, std::string_view rsa_number10, std::string_view rss,
                               std::int32_t first_record);

// The same line in place of what `line` held: a line of the usual width is
// written over the old one, whose storage and size it keeps. Inline: once
// per stay.
inline void put_sequence_line(std::string& line, std::string_view rsa_number10, std::string_view rss,
                              std::int32_t first_record) {
    using namespace sequence_line_parts;
    if (!is_usual(rsa_number10, rss)) {
        put_unusual_sequence_line(line, rsa_number10, rss, first_record);
        return;
    }
    if (line.size() != kLineWidth) line.resize(kLineWidth);
    put_usual(line.data(), rsa_number10, rss, first_record);
}

// "%7.7s%2.2s%4.4s%3.3s%2.2s%4.4s%3.3s\n".
std::string differences_line(std::string_view rss, std::string_view read_cmd,
                             std::string_view read_ghm, std::string_view read_rc,
                             std::string_view cmd, std::string_view ghm, std::string_view rc);
// The same line appended to `line`.
void append_differences_line(std::string& line, std::string_view rss, std::string_view read_cmd,
                             std::string_view read_ghm, std::string_view read_rc, std::string_view cmd,
                             std::string_view ghm, std::string_view rc);

}  // namespace korval
