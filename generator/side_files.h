// The side inputs of a run (the medical-unit file, the geographic table) and
// the lines of the side outputs (sequence numbers, grouping differences).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/files.h"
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
// The same line in place of what `line` held: a line of the usual width is
// written over the old one, whose storage and size it keeps.
void put_sequence_line(std::string& line, std::string_view rsa_number10, std::string_view rss,
                       std::int32_t first_record);

// "%7.7s%2.2s%4.4s%3.3s%2.2s%4.4s%3.3s\n".
std::string differences_line(std::string_view rss, std::string_view read_cmd,
                             std::string_view read_ghm, std::string_view read_rc,
                             std::string_view cmd, std::string_view ghm, std::string_view rc);
// The same line appended to `line`.
void append_differences_line(std::string& line, std::string_view rss, std::string_view read_cmd,
                             std::string_view read_ghm, std::string_view read_rc, std::string_view cmd,
                             std::string_view ghm, std::string_view rc);

}  // namespace korval
