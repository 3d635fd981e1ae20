#include "generator/side_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "generator/digits.h"
#include "generator/records.h"

namespace korval {
namespace {

using common::field;

// Fields of a unit table entry (0-based start, width).
inline constexpr common::Field kEntryUnit{17, 4};
inline constexpr common::Field kEntryType{21, 2};
inline constexpr common::Field kEntryStartDate{23, 8};

// Log texts of the unit file, Windows-1252 ("\xE9" is "é").
inline constexpr const char* kUnitOpenError = "Erreur ouverture fichier UM %s\n";
inline constexpr const char* kUnitTooMany =
    "Nombre maximum d'unit\xE9" "s m\xE9" "dicales d\xE9" "pass\xE9" " dans le fichier %s\n";

// Layout of codegeog.tab: an index of 1021 big-endian 16-bit record numbers
// from byte 62, then 4-byte records from byte 2104.
inline constexpr std::size_t kGeoIndexStart = 62;
inline constexpr std::size_t kGeoIndexEntries = 1021;
inline constexpr std::size_t kGeoRecordsStart = kGeoIndexStart + 2 * kGeoIndexEntries;
inline constexpr std::size_t kGeoRecordWidth = 4;
static_assert(kGeoRecordsStart == 2104);

// Radices of the packed geographic code: 19 symbols for the second
// character, 11 for each of the last three.
inline constexpr std::uint32_t kRadix3 = 11 * 11 * 11;  // 1331
inline constexpr std::uint32_t kRadix2 = 19 * kRadix3;  // 25289
inline constexpr std::uint32_t kRadix4 = 11 * 11;       // 121
inline constexpr std::uint32_t kRadix5 = 11;
inline constexpr std::string_view kAlphabet1 = "0123456789";
inline constexpr std::string_view kAlphabet2 = "0123456789ABCDEFGHJ";
inline constexpr std::string_view kAlphabet3 = "0123456789C";
inline constexpr std::string_view kAlphabet45 = "0123456789A";
static_assert(kAlphabet2.size() == 19 && kAlphabet3.size() == 11 && kAlphabet45.size() == 11);

// `text` cut to `width` characters and padded with blanks to it.
std::string padded(std::string_view text, std::size_t width) {
    std::string out(text.substr(0, std::min(width, text.size())));
    out.resize(width, ' ');
    return out;
}

// Appends `text` as printf's "%W.Ws" writes it: cut to `width` (at its first
// NUL, as %s stops there), then padded with blanks on the left to `width`.
void append_printf_field(std::string& out, std::string_view text, std::size_t width) {
    text = text.substr(0, std::min(width, text.size()));
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    out.append(width - text.size(), ' ');
    out.append(text);
}

// `format` with its one "%s" replaced by `path`.
std::string with_path(const char* format, const std::string& path) {
    const std::string_view f(format);
    const auto at = f.find("%s");
    return std::string(f.substr(0, at)) + path + std::string(f.substr(at + 2));
}

// Big-endian 16-bit number at `at`, nothing when it lies outside `bytes`.
std::optional<std::uint16_t> read_be16(std::span<const std::uint8_t> bytes, std::size_t at) {
    if (at > bytes.size() || bytes.size() - at < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

bool is_corsica_letter(char c) { return c == 'A' || c == 'a' || c == 'B' || c == 'b'; }

// Five digits, or "2" then A or B in either case then three digits.
inline bool is_valid_postal_code(std::string_view p) {
    if (p.size() != 5) return false;
    const bool tail_digits = common::is_digit(p[2]) && common::is_digit(p[3]) && common::is_digit(p[4]);
    if (!tail_digits) return false;
    if (common::is_digit(p[0]) && common::is_digit(p[1])) return true;
    return p[0] == '2' && is_corsica_letter(p[1]);
}

// Whether DDMMYYYY date `a` sorts after `b` once both are turned to YYYYMMDD
// texts (a text shorter than eight characters padded with blanks), as the
// unit table compares dates; the characters are compared in that order
// without building the texts, bytes as unsigned values as strings compare.
bool is_later_yyyymmdd(std::string_view a, std::string_view b) {
    constexpr std::array<std::size_t, 8> kYyyymmddOrder = {4, 5, 6, 7, 2, 3, 0, 1};
    for (const std::size_t pos : kYyyymmddOrder) {
        const auto ca = static_cast<unsigned char>(pos < a.size() ? a[pos] : ' ');
        const auto cb = static_cast<unsigned char>(pos < b.size() ? b[pos] : ' ');
        if (ca != cb) return ca > cb;
    }
    return false;
}

// The four characters of a unit code packed into one number, the key of the
// unit table's index; a shorter code is padded with blanks.
std::uint32_t unit_key(std::string_view code) {
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < kEntryUnit.len; ++i)
        key = key << 8 | static_cast<unsigned char>(i < code.size() ? code[i] : ' ');
    return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// Unit table

UnitTable::LoadResult UnitTable::load(const std::string& path, std::string& message) {
    entries_.clear();
    first_entry_.clear();
    message.clear();
    if (path.empty()) return LoadResult::ok;

    common::UniqueFile file = common::open_file(path, "rb");
    if (!file) {
        message = with_path(kUnitOpenError, path);
        return LoadResult::cannot_open;
    }

    // The file is read in blocks and cut into lines here, so that a line of
    // any length costs no more than its first characters: only the first 34
    // of a line are kept, plus one to see whether a '\r' ends a short line.
    constexpr std::size_t kKept = kUnitEntryWidth + 1;
    std::string line;        // the first kKept characters of the current line
    bool in_line = false;    // some character of the current line was read
    bool too_many = false;

    auto finish_line = [&](bool ended_by_newline) {
        // A "\r\n" line end leaves its '\r' as the last character kept when
        // the line is short. In a longer line the last character kept is the
        // 35th, which the entry does not hold anyway.
        if (ended_by_newline && !line.empty() && line.back() == '\r') line.pop_back();
        const std::string entry = padded(line, kUnitEntryWidth);
        first_entry_.try_emplace(unit_key(field(entry, kEntryUnit)), static_cast<int>(entries_.size()));
        entries_.push_back(entry);
        line.clear();
        in_line = false;
    };

    std::array<char, 1 << 16> block{};
    std::size_t got = 0;
    while (!too_many && (got = std::fread(block.data(), 1, block.size(), file.get())) > 0) {
        for (std::size_t i = 0; i < got; ++i) {
            const char c = block[i];
            if (!in_line) {
                // A new line begins: the table must have room for it.
                if (entries_.size() >= kMaxUnitEntries) {
                    too_many = true;
                    break;
                }
                in_line = true;
            }
            if (c == '\n') {
                finish_line(true);
                continue;
            }
            if (line.size() < kKept) line.push_back(c);
        }
    }
    if (too_many) {
        entries_.clear();
        first_entry_.clear();
        message = with_path(kUnitTooMany, path);
        return LoadResult::too_many;
    }
    if (std::ferror(file.get())) {
        // A file that opens but cannot be read (a directory, an I/O error)
        // is no more usable than one that does not open.
        entries_.clear();
        first_entry_.clear();
        message = with_path(kUnitOpenError, path);
        return LoadResult::cannot_open;
    }
    if (in_line) finish_line(false);  // a last line without a line end is kept whole
    return LoadResult::ok;
}

void UnitTable::look_up(StayRum& rum) const {
    // Both results are set afresh, so that nothing of the RUM that used this
    // buffer entry before shows here.
    rum.unit_index = -1;
    rum.type_replaced = false;

    // A text too short to hold the unit type code is left as it is (the run
    // rejects texts shorter than 80 characters before any look-up).
    const auto type_pos = kStayText.unit_type.pos;
    const bool holds_type = rum.text.size() >= type_pos + kStayText.unit_type.len;
    const std::string_view type = field(rum.text, kStayText.unit_type);

    // A run without a unit file has an empty table: no key to work out.
    if (!first_entry_.empty()) {
        // The unit code of the RUM without its leading blanks.
        const std::string_view unit = field(rum.text, kStayText.unit);
        const auto first = unit.find_first_not_of(' ');
        const std::uint32_t key = unit_key(first == std::string_view::npos ? std::string_view{} : unit.substr(first));
        if (const auto it = first_entry_.find(key); it != first_entry_.end()) {
            rum.unit_index = it->second;
            const std::string_view wanted = field(entries_[static_cast<std::size_t>(it->second)], kEntryType);
            if (holds_type && type != wanted) {
                rum.text.replace(type_pos, kStayText.unit_type.len, wanted);
                rum.type_replaced = true;
            }
            return;
        }
    }
    if (holds_type && type != "  ") {
        // Blanks in place of the code's characters: the text keeps its length.
        static_assert(kStayText.unit_type.len == 2);
        rum.text[type_pos] = ' ';
        rum.text[type_pos + 1] = ' ';
        rum.type_replaced = true;
    }
}

bool UnitTable::in_force(int unit_index, std::string_view exit_date) const {
    if (unit_index < 0 || static_cast<std::size_t>(unit_index) >= entries_.size()) return true;
    const std::string_view start = field(entries_[static_cast<std::size_t>(unit_index)], kEntryStartDate);
    if (common::is_blank(start)) return true;
    return !is_later_yyyymmdd(start, exit_date);
}

// ---------------------------------------------------------------------------
// Geographic code

namespace {
// geo_key() inline, for the look-up of every stay.
[[gnu::always_inline]] inline std::optional<GeoKey> key_of_postal_code(std::string_view p) {
    if (!is_valid_postal_code(p)) return std::nullopt;
    GeoKey k;
    const char second = common::to_upper(p[1]);
    if (p[0] == '2' && second == 'A') {
        k.slot = 300 + (p[2] - '0');
    } else if (p[0] == '2' && second == 'B') {
        k.slot = 310 + (p[2] - '0');
    } else {
        // Five digits: the number of the first three, moved by 20 from
        // department 30 on.
        const int department = (p[0] - '0') * 10 + (p[1] - '0');
        k.slot = department * 10 + (p[2] - '0');
        if (department >= 30) k.slot += 20;
    }
    k.key = (p[3] - '0') * 10 + (p[4] - '0');
    return k;
}
}  // namespace

std::optional<GeoKey> geo_key(std::string_view p) { return key_of_postal_code(p); }

std::optional<GeoCode> unpack_geo_code(std::uint32_t v) {
    if (v >= 10 * kRadix2) return std::nullopt;
    GeoCode code;
    code.chars[0] = kAlphabet1[v / kRadix2];
    code.chars[1] = kAlphabet2[(v % kRadix2) / kRadix3];
    code.chars[2] = kAlphabet3[(v % kRadix3) / kRadix4];
    code.chars[3] = kAlphabet45[(v % kRadix4) / kRadix5];
    code.chars[4] = kAlphabet45[v % kRadix5];
    return code;
}

GeoCode fallback_geo_code(std::string_view postal_code) {
    // The first two characters of the code, blanks for those it lacks, then "999".
    GeoCode code{{' ', ' ', '9', '9', '9'}};
    std::copy_n(postal_code.begin(), std::min<std::size_t>(2, postal_code.size()), code.chars.begin());
    return code;
}

namespace {

// Slots 0 to 1019 (an index entry and the next one each) and keys 0 to 99.
constexpr std::size_t kGeoSlots = kGeoIndexEntries - 1;
constexpr std::size_t kGeoKeys = 100;

struct RecordRange {
    std::size_t first = 0;
    std::size_t count = 0;
};

// The records of a slot; nothing for an empty slot and for an index that
// is damaged: not held whole by the file, reversed or negative, or giving
// records that lie outside the file.
std::optional<RecordRange> slot_records(std::span<const std::uint8_t> bytes, std::size_t slot) {
    const auto s16 = read_be16(bytes, kGeoIndexStart + 2 * slot);
    const auto e16 = read_be16(bytes, kGeoIndexStart + 2 * (slot + 1));
    if (!s16 || !e16) return std::nullopt;
    // The index entries are signed 16-bit numbers.
    const auto s = static_cast<std::int16_t>(*s16);
    const auto e = static_cast<std::int16_t>(*e16);
    if (s == e) return std::nullopt;
    if (s < 0 || e < s) return std::nullopt;
    const auto first = static_cast<std::size_t>(s);
    const auto count = static_cast<std::size_t>(e - s);
    // The records of the slot must lie inside the file (divide, so nothing wraps).
    if (bytes.size() < kGeoRecordsStart || first > (bytes.size() - kGeoRecordsStart) / kGeoRecordWidth ||
        count > (bytes.size() - kGeoRecordsStart) / kGeoRecordWidth - first)
        return std::nullopt;
    return RecordRange{first, count};
}

}  // namespace

bool GeoTable::open(const std::string& path) {
    codes_.clear();
    if (!file_.open(path)) return false;
    work_out_codes();
    return true;
}

// The records of each slot are read once: the first record of a key gives
// its code, or the fallback code when its packed value stands for none.
void GeoTable::work_out_codes() {
    codes_.assign(kGeoSlots * kGeoKeys, GeoCode{});
    const auto bytes = file_.bytes();
    for (std::size_t slot = 0; slot < kGeoSlots; ++slot) {
        const std::optional<RecordRange> records = slot_records(bytes, slot);
        if (!records) continue;
        std::array<bool, kGeoKeys> seen{};
        for (std::size_t r = records->first; r < records->first + records->count; ++r) {
            const std::size_t at = kGeoRecordsStart + kGeoRecordWidth * r;
            const std::size_t key = bytes[at];
            // No postal code has that key, or an earlier record gave it.
            if (key >= kGeoKeys || seen[key]) continue;
            seen[key] = true;
            const std::uint32_t packed =
                std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
            if (const std::optional<GeoCode> code = unpack_geo_code(packed)) codes_[slot * kGeoKeys + key] = *code;
        }
    }
}

GeoCode GeoTable::code(std::string_view p, Config config) const {
    if (!file_.is_open()) return fallback_geo_code(p);

    static constexpr GeoCode kUnknown{{'9', '9', '9', '9', '9'}};
    static constexpr GeoCode kAbroad{{'9', '9', '0', '0', '0'}};
    const std::optional<GeoKey> k = key_of_postal_code(p);
    if (!k) return kUnknown;
    // The codes of either rule below start with a 9, which few codes do.
    if (p[0] == '9') {
        if (config == Config::current) {
            if (p == kUnknown.view()) return kUnknown;
            if (p == kAbroad.view()) return kAbroad;
        } else {
            const std::string_view head = p.substr(0, 2);
            if (head == "96" || head == "99") return kUnknown;
        }
    }
    const GeoCode& code = codes_[static_cast<std::size_t>(k->slot) * kGeoKeys + static_cast<std::size_t>(k->key)];
    return code.chars[0] != '\0' ? code : fallback_geo_code(p);
}

// ---------------------------------------------------------------------------
// Side output lines

std::string sequence_line(std::string_view rsa_number10, std::string_view rss, std::int32_t first_record) {
    std::string line;
    append_sequence_line(line, rsa_number10, rss, first_record);
    return line;
}

void append_sequence_line(std::string& line, std::string_view rsa_number10, std::string_view rss,
                          std::int32_t first_record) {
    using namespace sequence_line_parts;
    std::array<char, kLineWidth> whole;
    if (is_usual(rsa_number10, rss)) {
        put_usual(whole.data(), rsa_number10, rss, first_record);
        line.append(whole.data(), whole.size());
        return;
    }
    // Otherwise the RSA number as given up to a NUL, whatever its length,
    // and the RSS number as "%7.7s" writes it: cut to seven characters, at
    // its first NUL, blanks before it.
    char* const tail = whole.data() + kNumberWidth;
    put_record_number(tail, first_record);
    rss = rss.substr(0, std::min(kRssWidth, rss.size()));
    rss = rss.substr(0, rss.find('\0'));
    const std::size_t blanks = kRssWidth - rss.size();
    std::fill_n(tail, blanks, ' ');
    std::copy(rss.begin(), rss.end(), tail + blanks);
    line.append(rsa_number10.substr(0, rsa_number10.find('\0')));
    line.append(tail, whole.size() - kNumberWidth);
}

void put_unusual_sequence_line(std::string& line, std::string_view rsa_number10, std::string_view rss,
                               std::int32_t first_record) {
    line.clear();
    append_sequence_line(line, rsa_number10, rss, first_record);
}

void append_differences_line(std::string& line, std::string_view rss, std::string_view read_cmd,
                             std::string_view read_ghm, std::string_view read_rc, std::string_view cmd,
                             std::string_view ghm, std::string_view rc) {
    // The usual line, every text of its field's width and none holding a
    // NUL, is put together in place and appended in one go.
    const std::array<std::string_view, 7> texts{rss, read_cmd, read_ghm, read_rc, cmd, ghm, rc};
    static constexpr std::array<std::size_t, 7> kWidths{7, 2, 4, 3, 2, 4, 3};
    constexpr std::size_t kWidth = 7 + 2 + 4 + 3 + 2 + 4 + 3;
    std::array<char, kWidth + 1> whole;
    bool usual = true;
    std::size_t at = 0;
    for (std::size_t i = 0; i < texts.size(); at += kWidths[i], ++i) {
        usual &= texts[i].size() == kWidths[i];
        if (usual) std::memcpy(whole.data() + at, texts[i].data(), kWidths[i]);
    }
    if (usual && !holds_nul<kWidth>(whole.data())) {
        whole.back() = '\n';
        line.append(whole.data(), whole.size());
        return;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) append_printf_field(line, texts[i], kWidths[i]);
    line += '\n';
}

std::string differences_line(std::string_view rss, std::string_view read_cmd, std::string_view read_ghm,
                             std::string_view read_rc, std::string_view cmd, std::string_view ghm,
                             std::string_view rc) {
    std::string line;
    append_differences_line(line, rss, read_cmd, read_ghm, read_rc, cmd, ghm, rc);
    return line;
}

}  // namespace korval
