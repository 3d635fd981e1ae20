// The layout of the five classification table files: what the engine's loader
// reads and what the table kit writes, stated once for both. Every number in a
// table file is unsigned and big-endian; byte positions count from 0.
//
// A file is a 32-byte header, one 32-byte descriptor per section right after
// it, the sections one after the other, and for a guarded file an integrity
// trailer after the last section. The readers here take spans that the caller
// has checked to hold the bytes they read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/fixed_field.h"

namespace vq9 {

// ---------------------------------------------------------------------------
// The files of a set.

inline constexpr std::string_view kGhsFile = "ghsinfo.tab";
inline constexpr std::string_view kTreeFile = "arbredec.tab";
inline constexpr std::string_view kCdamFile = "actecara.tab";
inline constexpr std::string_view kCcamFile = "ccamcara.tab";
inline constexpr std::string_view kDiagFile = "diag10cr.tab";

// The shape of one file: how many sections it has and whether an integrity
// trailer guards them (ccamcara.tab has none).
struct TableFileShape {
    std::string_view name;
    std::size_t sections;
    bool guarded;
};
inline constexpr TableFileShape kGhsShape{kGhsFile, 1, true};
inline constexpr TableFileShape kTreeShape{kTreeFile, 1, true};
inline constexpr TableFileShape kCdamShape{kCdamFile, 2, true};
inline constexpr TableFileShape kCcamShape{kCcamFile, 2, false};
inline constexpr TableFileShape kDiagShape{kDiagFile, 4, true};
// In the order the engine loads them.
inline constexpr std::array<TableFileShape, 5> kTableFiles = {kGhsShape, kTreeShape, kCdamShape,
                                                              kCcamShape, kDiagShape};

// ---------------------------------------------------------------------------
// Big-endian numbers.

inline std::uint16_t read_be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
inline std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
           b[at + 3];
}
inline void write_be16(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
inline void write_be32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// ---------------------------------------------------------------------------
// Header and section descriptors.

inline constexpr std::size_t kTableHeaderSize = 32;
// Bytes 0-7 are not read; the table kit writes the file's name there, for
// people who read a dump.
inline constexpr std::size_t kHeaderNameSize = 8;
// The classification version, two characters. arbredec.tab's is the reference
// that the other files' versions are compared with.
inline constexpr std::size_t kHeaderVersionAt = 8;
inline constexpr std::size_t kVersionSize = 2;
// The sum of every byte of the guarded span (32 bits, wrapping).
inline constexpr std::size_t kHeaderSumAt = 28;

inline constexpr std::size_t kDescriptorSize = 32;
// Bytes 0-19 are not read; the table kit writes a label there.
inline constexpr std::size_t kDescriptorLabelSize = 20;
inline constexpr std::size_t kDescriptorWidthAt = 20;   // record width, one byte
inline constexpr std::size_t kDescriptorLengthAt = 21;  // section length, 32 bits
inline constexpr std::size_t kDescriptorOffsetAt = 25;  // from the start of the file, 32 bits

// Where descriptor k starts.
constexpr std::size_t descriptor_at(std::size_t k) { return kTableHeaderSize + kDescriptorSize * k; }
// Where the sections of a file of `sections` descriptors start.
constexpr std::size_t sections_start(std::size_t sections) { return descriptor_at(sections); }

struct Section {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint8_t width = 0;
};

// Descriptor k of a file that holds it.
inline Section read_descriptor(std::span<const std::uint8_t> file, std::size_t k) {
    const std::size_t d = descriptor_at(k);
    return Section{read_be32(file, d + kDescriptorOffsetAt), read_be32(file, d + kDescriptorLengthAt),
                   file[d + kDescriptorWidthAt]};
}
inline void write_descriptor(std::span<std::uint8_t> file, std::size_t k, const Section& s) {
    const std::size_t d = descriptor_at(k);
    file[d + kDescriptorWidthAt] = s.width;
    write_be32(file, d + kDescriptorLengthAt, s.length);
    write_be32(file, d + kDescriptorOffsetAt, s.offset);
}

// ---------------------------------------------------------------------------
// The integrity trailer of a guarded file: with L the length of the span of
// all sections and n = ⌊√L⌋ + 1, n row sums and then n column sums, 32 bits
// each. Byte k of the span adds to row sum k / n and column sum k % n.

// Guarded spans are shorter than this, so that n stays at or below 1000.
inline constexpr std::uint64_t kMaxGuardedSpan = 1'000'000;
inline constexpr std::size_t kMaxTrailerSums = 1000;

// ⌊√v⌋ + 1, exact for every span length (no floating-point rounding).
constexpr std::size_t trailer_sum_count(std::uint64_t span_length) {
    std::uint64_t r = 0;
    // Bisection on the root: at most 33 steps for a 64-bit length.
    std::uint64_t high = std::uint64_t{1} << 32;
    while (r + 1 < high) {
        const std::uint64_t mid = r + (high - r) / 2;
        if (mid * mid <= span_length)
            r = mid;
        else
            high = mid;
    }
    return static_cast<std::size_t>(r + 1);
}
constexpr std::size_t trailer_size(std::uint64_t span_length) { return 8 * trailer_sum_count(span_length); }

// Adds the bytes of `span` to its n row sums and n column sums (n =
// rows.size() = columns.size(), at least ⌊√L⌋ + 1); the sums wrap at 32 bits.
inline void add_integrity_sums(std::span<const std::uint8_t> span, std::span<std::uint32_t> rows,
                               std::span<std::uint32_t> columns) {
    const std::size_t n = columns.size();
    std::size_t row = 0;
    std::size_t column = 0;
    for (const std::uint8_t b : span) {
        rows[row] += b;
        columns[column] += b;
        if (++column == n) {
            column = 0;
            ++row;
        }
    }
}

// ---------------------------------------------------------------------------
// ghsinfo.tab, section 1: GHS records, always read as 15 bytes.

inline constexpr std::size_t kGhsRecordSize = 15;
inline constexpr std::uint16_t kMaxGhsNumber = 9999;  // four digits of text

// Bytes 9-14 hold a second set of GHS number and bounds that no step reads.
struct GhsRecord {
    std::uint8_t cmd = 0;  // the two digits of the major category as a number
    std::uint16_t ghm_number = 0;
    std::uint16_t ghs = 0;
    std::uint16_t high = 0;  // bounds of the length of stay in days
    std::uint16_t low = 0;
};
inline GhsRecord read_ghs_record(std::span<const std::uint8_t> r) {
    return GhsRecord{r[0], read_be16(r, 1), read_be16(r, 3), read_be16(r, 5), read_be16(r, 7)};
}
inline void write_ghs_record(std::span<std::uint8_t> r, const GhsRecord& g) {
    r[0] = g.cmd;
    write_be16(r, 1, g.ghm_number);
    write_be16(r, 3, g.ghs);
    write_be16(r, 5, g.high);
    write_be16(r, 7, g.low);
}

// ---------------------------------------------------------------------------
// arbredec.tab, section 1: tree nodes of the descriptor width; node n at
// section offset + n × width, node 0 the root.

// A node is read as at most 8 bytes whatever its width, of which 6 are used.
inline constexpr std::size_t kTreeNodeArea = 8;
inline constexpr std::size_t kTreeNodeUsed = 6;

struct TreeNode {
    std::uint8_t opcode = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    std::uint8_t max_answer = 0;
    std::uint16_t first_child = 0;
};
// The node held by `node` (at most kTreeNodeArea bytes); bytes that a narrow
// node lacks read as 0.
inline TreeNode read_tree_node_bytes(std::span<const std::uint8_t> node) {
    const auto at = [&node](std::size_t k) -> std::uint8_t { return k < node.size() ? node[k] : 0; };
    return TreeNode{at(0), at(1), at(2), at(3), static_cast<std::uint16_t>(at(4) << 8 | at(5))};
}
// Writes a node into `node`, at least kTreeNodeUsed bytes.
inline void write_tree_node(std::span<std::uint8_t> node, const TreeNode& n) {
    node[0] = n.opcode;
    node[1] = n.p1;
    node[2] = n.p2;
    node[3] = n.max_answer;
    write_be16(node, 4, n.first_child);
}

// ---------------------------------------------------------------------------
// actecara.tab: section 1 holds a slot per CdAM code (bytes 0-1 the number of
// its act row), section 2 the act rows.

inline constexpr std::size_t kCdamSlotRowAt = 0;
// A CdAM act is valid from day 0 to this day, that is at every date; it is
// also the last day a CCAM act gets when none is given.
inline constexpr std::int32_t kAlwaysValidLastDay = 32500;

// The slot number of a CdAM code: (letter − "A") × 1000 + the numeric value of
// the three digits. Negative for a letter below "A".
inline std::int64_t cdam_slot_number(std::string_view code) {
    return std::int64_t{static_cast<unsigned char>(common::char_at(code, 0)) - 'A'} * 1000 +
           common::leading_number(common::field(code, 1, 3));
}

// ---------------------------------------------------------------------------
// Indexed sections (ccamcara.tab and diag10cr.tab, section 1): an index of
// cumulative 16-bit record counts, entry v counting the records of every index
// value up to v, then 9-byte records: a key, then a payload whose size is the
// section's descriptor width.

inline constexpr std::size_t kIndexedRecordSize = 9;
inline constexpr std::size_t kMaxIndexedRecords = 0xFFFF;  // index entries are 16 bits

// ccamcara.tab: 26³ index entries; records of a 3-byte key and a 6-byte
// payload. Section 2 holds act rows of actecara.tab's width.
inline constexpr std::size_t kCcamIndexEntries = 26 * 26 * 26;
inline constexpr std::size_t kCcamIndexSize = 2 * kCcamIndexEntries;
inline constexpr std::uint8_t kCcamPayloadSize = 6;

struct CcamRecord {
    std::uint8_t fourth = 0;    // the code's fourth character minus "A"
    std::uint16_t number = 0;   // the numeric value of characters 5 to 8
    std::uint16_t row = 0;      // the act row in section 2
    std::uint16_t first_day = 0;  // validity, day numbers (1 January 1980 is day 1)
    std::uint16_t last_day = 0;
};
inline CcamRecord read_ccam_record(std::span<const std::uint8_t> r) {
    return CcamRecord{r[0], read_be16(r, 1), read_be16(r, 3), read_be16(r, 5), read_be16(r, 7)};
}
inline void write_ccam_record(std::span<std::uint8_t> r, const CcamRecord& c) {
    r[0] = c.fourth;
    write_be16(r, 1, c.number);
    write_be16(r, 3, c.row);
    write_be16(r, 5, c.first_day);
    write_be16(r, 7, c.last_day);
}

// The characters of a CCAM code that a look-up reads.
inline constexpr std::size_t kCcamSpelling = 8;

// The index value of a CCAM code from its first three characters taken
// upper-case; valid from 0 to 26³ − 1.
inline int ccam_index_value(std::string_view code) {
    const auto letter = [&code](std::size_t i) {
        return static_cast<unsigned char>(common::to_upper(common::char_at(code, i))) - 'A';
    };
    return letter(0) * 676 + letter(1) * 26 + letter(2);
}
// The key of a CCAM code: its fourth character minus "A" as a byte (no case
// conversion), then the numeric value of characters 5 to 8.
inline std::uint8_t ccam_key_fourth(std::string_view code) {
    return static_cast<std::uint8_t>(static_cast<unsigned char>(common::char_at(code, 3)) - 'A');
}
inline std::uint16_t ccam_key_number(std::string_view code) {
    return static_cast<std::uint16_t>(common::leading_number(common::field(code, 4, 4)));
}

// diag10cr.tab: 2600 index entries; records of a 2-byte key and a 7-byte
// payload. Section 2 holds pairs of diagnosis rows (first for every sex but
// "2", then for sex "2"), section 3 check rows, section 4 exclusion bitmaps.
inline constexpr std::size_t kDiagIndexEntries = 2600;
inline constexpr std::size_t kDiagIndexSize = 2 * kDiagIndexEntries;
inline constexpr std::uint8_t kDiagPayloadSize = 7;

struct DiagRecord {
    std::uint16_t key = 0;             // the suffix key
    std::uint16_t pair = 0;            // the row pair in section 2
    std::uint8_t check = 0;            // the check row in section 3
    std::uint16_t exclusion_bit = 0;   // the diagnosis' own bit number
    std::uint16_t exclusion_list = 0;  // its bitmap in section 4, 0 for none
};
inline DiagRecord read_diag_record(std::span<const std::uint8_t> r) {
    return DiagRecord{read_be16(r, 0), read_be16(r, 2), r[4], read_be16(r, 5), read_be16(r, 7)};
}
inline void write_diag_record(std::span<std::uint8_t> r, const DiagRecord& d) {
    write_be16(r, 0, d.key);
    write_be16(r, 2, d.pair);
    r[4] = d.check;
    write_be16(r, 5, d.exclusion_bit);
    write_be16(r, 7, d.exclusion_list);
}

// The characters of a diagnosis code that a look-up reads.
inline constexpr std::size_t kDiagSpelling = 6;

// The index value of a diagnosis code: (first − "A") × 100, the first
// character taken upper-case, plus the numeric value of the second and third
// characters; valid from 0 to 2599.
inline int diagnosis_index_value(std::string_view code) {
    return (static_cast<unsigned char>(common::to_upper(common::char_at(code, 0))) - 'A') * 100 +
           common::leading_number(common::field(code, 1, 2));
}

// The suffix key of a six-character diagnosis code, from its characters 4 to
// 6 weighing 132, 11 and 1: a blank counts 0, a digit 1 to 10, "+" 11 in the
// first two places; any other character ends the sum there.
inline constexpr std::string_view kSuffixCharacters = " 0123456789+";
// The value of one suffix character (its place in kSuffixCharacters), or -1.
// Tested by hand rather than searched: the key is taken for every diagnosis
// looked up, and a search call per character costs more than the rest.
constexpr int suffix_character_value(char c) {
    if (c == ' ') return 0;
    if (c >= '0' && c <= '9') return c - '0' + 1;
    if (c == '+') return 11;
    return -1;
}
static_assert(suffix_character_value(kSuffixCharacters[0]) == 0 && suffix_character_value(kSuffixCharacters[1]) == 1 &&
              suffix_character_value(kSuffixCharacters[10]) == 10 && suffix_character_value(kSuffixCharacters[11]) == 11);
inline std::uint16_t diagnosis_suffix_key(std::string_view code) {
    constexpr std::uint32_t kWeights[3] = {132, 11, 1};
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = common::char_at(code, 3 + i);
        const int value = suffix_character_value(c);
        if (value < 0 || (c == '+' && i == 2)) break;
        key += kWeights[i] * static_cast<std::uint32_t>(value);
    }
    return static_cast<std::uint16_t>(key);
}

// Bit b of an exclusion bitmap: byte ⌊b / 8⌋, the most significant bit first.
constexpr std::size_t bitmap_byte(std::uint32_t bit) { return bit / 8u; }
constexpr std::uint8_t bitmap_mask(std::uint32_t bit) { return static_cast<std::uint8_t>(128u >> (bit % 8u)); }

// ---------------------------------------------------------------------------
// ghm_number: the four characters after the CMD in a GHM as a number. Its
// thousands digit gives the type letter, the tens and hundreds the two digits,
// the units digit the severity letter (9: a blank).

inline constexpr std::string_view kGhmTypeLetters = "CHKMZ";
inline constexpr std::string_view kGhmSeverityLetters = "ABCDESVWZ";

// The four characters of a ghm_number ("H02Z" for 1028). Valid trees hold
// numbers up to 9999; a larger number gives a thousands digit of 10 or more,
// which, like any digit without a type letter, leaves a blank: such a GHM
// shows at once that it is not a real one.
inline void ghm_text(std::uint16_t ghm_number, char out[4]) {
    const unsigned d1 = ghm_number / 1000u;
    const unsigned d23 = ghm_number / 10u % 100u;
    const unsigned d4 = ghm_number % 10u;
    out[0] = d1 < kGhmTypeLetters.size() ? kGhmTypeLetters[d1] : ' ';
    out[1] = static_cast<char>('0' + d23 / 10u);
    out[2] = static_cast<char>('0' + d23 % 10u);
    out[3] = d4 < kGhmSeverityLetters.size() ? kGhmSeverityLetters[d4] : ' ';
}

// Whether ghm_text of the number reads back to the same number.
constexpr bool ghm_has_text(std::uint16_t ghm_number) {
    return ghm_number <= 9999 && ghm_number / 1000u < kGhmTypeLetters.size();
}

// The ghm_number of four characters: a type letter, two digits, a severity
// letter or a blank. nullopt for any other text.
inline std::optional<std::uint16_t> ghm_number_of(std::string_view four) {
    if (four.size() != 4) return std::nullopt;
    const std::size_t type = kGhmTypeLetters.find(four[0]);
    if (type == std::string_view::npos || !common::is_digit(four[1]) || !common::is_digit(four[2]))
        return std::nullopt;
    const std::size_t severity = four[3] == ' ' ? kGhmSeverityLetters.size() : kGhmSeverityLetters.find(four[3]);
    if (severity == std::string_view::npos) return std::nullopt;
    return static_cast<std::uint16_t>(type * 1000 + static_cast<std::size_t>(four[1] - '0') * 100 +
                                      static_cast<std::size_t>(four[2] - '0') * 10 + severity);
}

}  // namespace vq9
