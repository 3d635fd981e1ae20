// The layouts of the RUM texts, one per format version, and of the engine's
// internal RUM record, one per classification version. Every position that the
// engines and the generators read in a RUM text or in `rumin` is defined here
// once; code elsewhere names a field of a layout instead of a number.
//
// Fields are 0-based (start, width); the comments give the positions counted
// from 1, as the record descriptions do. A field that a layout does not hold
// is at position kNotHeld, which common::field() reads as the empty text;
// the width of each field is part of its type, the same in every layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fixed_field.h"

namespace vq9 {

using common::Field;

// A field that a layout does not hold: reads as empty everywhere.
inline constexpr Field kAbsent{SIZE_MAX, 0};

// Most RUMs in a stay, and so entries in `rumin`.
inline constexpr int kMaxRums = 25;

// The act code kind of a format version.
enum class ActKind : std::uint8_t { none, ccam, cdam };

// Length of an act code: 8 for CCAM, 4 otherwise (the value of `lgacte`).
constexpr std::int32_t act_code_length(ActKind k) { return k == ActKind::ccam ? 8 : 4; }

// Width of a diagnosis zone in a RUM text, and of a (shortened) diagnosis in
// the internal record and in the stay's lists.
inline constexpr std::size_t kTextDiagWidth = 8;
inline constexpr std::size_t kDiagWidth = 6;
// Width of the realisation count that follows each act code.
inline constexpr std::size_t kActCountWidth = 2;

// A field of a layout, of width W (the same in every layout that has it).
template <std::size_t W>
using F = common::SizedField<W>;

// The position of a field that a layout does not hold: it reads as empty.
inline constexpr std::size_t kNotHeld = SIZE_MAX;

// One RUM text format version.
struct TextLayout {
    std::string_view code;  // the format version at positions 10-12
    ActKind acts;

    F<9> finess;
    F<3> version;
    F<7> rss;
    F<8> birth_date;
    F<1> sex;
    F<4> unit;
    F<2> unit_type;    // not held before version 9
    F<2> second_type;  // not held before version 9
    F<8> entry_date;
    F<1> entry_mode;
    F<1> provenance;
    F<8> exit_date;
    F<1> exit_mode;
    F<1> destination;
    F<5> postal_code;
    F<4> weight;
    F<2> sessions;
    F<2> da_count;   // associated diagnoses
    F<2> dad_count;  // documentary associated diagnoses, skipped by the engine
    F<2> act_count;
    F<kTextDiagWidth> dp;
    F<kTextDiagWidth> dr;
    F<3> igs;

    // The variable part (DA zones, DAD zones, act zones) starts here.
    std::size_t fixed_length;
    // Width of one act zone, and the fields inside it.
    std::size_t act_zone;
    Field act_code;      // the code as looked up in the act table
    Field act_realisations;
    Field act_date;      // kAbsent when the zone carries no date
    // Offset in the zone of a character that must not be blank; SIZE_MAX for none.
    std::size_t act_check_char;

    constexpr std::int32_t lgacte() const { return act_code_length(acts); }
    // Width of one act in the internal record: the code, then its count.
    constexpr std::size_t record_act_width() const {
        return static_cast<std::size_t>(lgacte()) + kActCountWidth;
    }
};

// The three counts of a RUM text.
struct RumCounts {
    std::int32_t da = 0;
    std::int32_t dad = 0;
    std::int32_t acts = 0;
};

// Where the act zones of a text with these counts start.
constexpr std::int64_t act_zone_start(const TextLayout& l, const RumCounts& c) {
    return static_cast<std::int64_t>(l.fixed_length) +
           static_cast<std::int64_t>(kTextDiagWidth) * (std::int64_t{c.da} + c.dad);
}

// The length a text of this layout and these counts has.
constexpr std::int64_t length_from_counts(const TextLayout& l, const RumCounts& c) {
    return act_zone_start(l, c) + static_cast<std::int64_t>(l.act_zone) * c.acts;
}

// Format versions "011" (CCAM acts, 26-character act zones) and "012" (CdAM
// acts, 6-character zones) of classification version 9: 128 characters of
// fixed part.
inline constexpr TextLayout kText011{
    .code = "011",
    .acts = ActKind::ccam,
    .finess = {0},          // 1-9
    .version = {9},         // 10-12
    .rss = {12},            // 13-19
    .birth_date = {39},     // 40-47 (20-39 not read)
    .sex = {47},            // 48
    .unit = {48},           // 49-52
    .unit_type = {52},      // 53-54
    .second_type = {54},    // 55-56 (57 not read)
    .entry_date = {57},     // 58-65
    .entry_mode = {65},     // 66
    .provenance = {66},     // 67
    .exit_date = {67},      // 68-75
    .exit_mode = {75},      // 76
    .destination = {76},    // 77
    .postal_code = {77},    // 78-82
    .weight = {82},         // 83-86
    .sessions = {86},       // 87-88
    .da_count = {88},       // 89-90
    .dad_count = {90},      // 91-92
    .act_count = {92},      // 93-94
    .dp = {94},             // 95-102
    .dr = {102},            // 103-110
    .igs = {110},           // 111-113 (114-128 not read)
    .fixed_length = 128,
    // Within the zone: 1-8 date, 9-16 code, 17 must not be blank, 25-26 count.
    .act_zone = 26,
    .act_code = {8, 8},
    .act_realisations = {24, 2},
    .act_date = {0, 8},
    .act_check_char = 16,
};

inline constexpr TextLayout kText012 = [] {
    TextLayout l = kText011;
    l.code = "012";
    l.acts = ActKind::cdam;
    // Within the zone: 1-4 the CdAM code, 5-6 the count.
    l.act_zone = 6;
    l.act_code = {0, 4};
    l.act_realisations = {4, 2};
    l.act_date = kAbsent;
    l.act_check_char = SIZE_MAX;
    return l;
}();

// Format versions "008" (CCAM acts, 10-character zones) and "007" (CdAM acts,
// 6-character zones) of classification version 8.9: 103 characters of fixed
// part, no unit type codes.
inline constexpr TextLayout kText008{
    .code = "008",
    .acts = ActKind::ccam,
    .finess = {0},          // 1-9
    .version = {9},         // 10-12
    .rss = {12},            // 13-19
    .birth_date = {19},     // 20-27
    .sex = {27},            // 28
    .unit = {28},           // 29-32
    .unit_type = {kNotHeld},
    .second_type = {kNotHeld},
    .entry_date = {32},     // 33-40
    .entry_mode = {40},     // 41
    .provenance = {41},     // 42
    .exit_date = {42},      // 43-50
    .exit_mode = {50},      // 51
    .destination = {51},    // 52
    .postal_code = {52},    // 53-57
    .weight = {57},         // 58-61
    .sessions = {61},       // 62-63
    .da_count = {63},       // 64-65
    .dad_count = {65},      // 66-67
    .act_count = {67},      // 68-69
    .dp = {69},             // 70-77
    .dr = {77},             // 78-85
    .igs = {85},            // 86-88 (89-103 not read)
    .fixed_length = 103,
    // Within the zone: 1-8 the CCAM code, 9-10 the count.
    .act_zone = 10,
    .act_code = {0, 8},
    .act_realisations = {8, 2},
    .act_date = kAbsent,
    .act_check_char = SIZE_MAX,
};

inline constexpr TextLayout kText007 = [] {
    TextLayout l = kText008;
    l.code = "007";
    l.acts = ActKind::cdam;
    l.act_zone = 6;
    l.act_code = {0, 4};
    l.act_realisations = {4, 2};
    return l;
}();

// The formats each classification version accepts.
inline constexpr std::array<const TextLayout*, 2> kFormats9{&kText011, &kText012};
inline constexpr std::array<const TextLayout*, 2> kFormats89{&kText008, &kText007};

// The layout among `formats` whose code is `version`; null when none is.
template <std::size_t N>
constexpr const TextLayout* find_format(const std::array<const TextLayout*, N>& formats,
                                        std::string_view version) {
    for (const TextLayout* l : formats)
        if (l->code == version) return l;
    return nullptr;
}

// The internal RUM record of one classification version: the fixed part of
// `width` characters, then the associated diagnoses (kDiagWidth each) and the
// acts (code and count, TextLayout::record_act_width() each). Blank fields are
// written blank by the conversion and read by nothing but the tree, which
// reads `position58`.
struct RecordLayout {
    std::size_t width;

    F<9> finess;
    F<3> version;
    F<7> rss;
    F<8> birth_date;
    F<1> sex;
    F<4> unit;
    F<2> unit_type;    // not held in version 8.9
    F<2> second_type;  // not held in version 8.9
    F<8> entry_date;
    F<1> entry_mode;
    F<1> provenance;
    F<8> exit_date;
    F<1> exit_mode;
    F<1> destination;
    F<2> blanks_after_moves;
    F<5> postal_code;
    F<4> weight;
    F<2> sessions;
    F<4> blanks_after_sessions;
    F<2> da_count;
    F<2> act_count;
    F<kDiagWidth> dp;
    F<3> igs;
    F<3> blanks_after_igs;
    F<kDiagWidth> dr;

    // The character that the tree's "position-58" test reads, one of the
    // blanks after the moves.
    std::size_t position58;
};

// Version 9: 95 characters.
inline constexpr RecordLayout kRecord9{
    .width = 95,
    .finess = {0},                  // 1-9
    .version = {9},                 // 10-12
    .rss = {12},                    // 13-19
    .birth_date = {19},             // 20-27
    .sex = {27},                    // 28
    .unit = {28},                   // 29-32
    .unit_type = {32},              // 33-34
    .second_type = {34},            // 35-36
    .entry_date = {36},             // 37-44
    .entry_mode = {44},             // 45
    .provenance = {45},             // 46
    .exit_date = {46},              // 47-54
    .exit_mode = {54},              // 55
    .destination = {55},            // 56
    .blanks_after_moves = {56},     // 57-58
    .postal_code = {58},            // 59-63
    .weight = {63},                 // 64-67
    .sessions = {67},               // 68-69
    .blanks_after_sessions = {69},  // 70-73
    .da_count = {73},               // 74-75
    .act_count = {75},              // 76-77
    .dp = {77},                     // 78-83
    .igs = {83},                    // 84-86
    .blanks_after_igs = {86},       // 87-89
    .dr = {89},                     // 90-95
    .position58 = 57,
};

// A field moved `by` places earlier.
template <std::size_t W>
constexpr F<W> moved_earlier(F<W> f, std::size_t by) { return F<W>{f.pos - by}; }

// Version 8.9: the version-9 record without its type codes (33-36), so every
// position from 37 on lies four places earlier: 91 characters.
inline constexpr RecordLayout kRecord89 = [] {
    constexpr std::size_t kTypeCodes = 4;
    const RecordLayout& v9 = kRecord9;
    RecordLayout l = v9;
    l.width = v9.width - kTypeCodes;
    l.unit_type = {kNotHeld};
    l.second_type = {kNotHeld};
    l.entry_date = moved_earlier(v9.entry_date, kTypeCodes);
    l.entry_mode = moved_earlier(v9.entry_mode, kTypeCodes);
    l.provenance = moved_earlier(v9.provenance, kTypeCodes);
    l.exit_date = moved_earlier(v9.exit_date, kTypeCodes);
    l.exit_mode = moved_earlier(v9.exit_mode, kTypeCodes);
    l.destination = moved_earlier(v9.destination, kTypeCodes);
    l.blanks_after_moves = moved_earlier(v9.blanks_after_moves, kTypeCodes);
    l.postal_code = moved_earlier(v9.postal_code, kTypeCodes);
    l.weight = moved_earlier(v9.weight, kTypeCodes);
    l.sessions = moved_earlier(v9.sessions, kTypeCodes);
    l.blanks_after_sessions = moved_earlier(v9.blanks_after_sessions, kTypeCodes);
    l.da_count = moved_earlier(v9.da_count, kTypeCodes);
    l.act_count = moved_earlier(v9.act_count, kTypeCodes);
    l.dp = moved_earlier(v9.dp, kTypeCodes);
    l.igs = moved_earlier(v9.igs, kTypeCodes);
    l.blanks_after_igs = moved_earlier(v9.blanks_after_igs, kTypeCodes);
    l.dr = moved_earlier(v9.dr, kTypeCodes);
    l.position58 = v9.position58 - kTypeCodes;
    return l;
}();

// The positions the 8.9 record is described by, as a check of the move.
static_assert(kRecord89.width == 91);
static_assert(kRecord89.entry_date.pos == 32 && kRecord89.destination.pos == 51);
static_assert(kRecord89.postal_code.pos == 54 && kRecord89.weight.pos == 59);
static_assert(kRecord89.da_count.pos == 69 && kRecord89.act_count.pos == 71);
static_assert(kRecord89.dp.pos == 73 && kRecord89.igs.pos == 79 && kRecord89.dr.pos == 85);
static_assert(kRecord89.position58 == 53);
// Both records end with the related diagnosis.
static_assert(kRecord9.dr.pos + kRecord9.dr.len == kRecord9.width);
static_assert(kRecord89.dr.pos + kRecord89.dr.len == kRecord89.width);
// The text layouts, checked against the lengths of their descriptions.
static_assert(length_from_counts(kText011, {2, 1, 3}) == 230);
static_assert(length_from_counts(kText012, {2, 1, 3}) == 170);
static_assert(length_from_counts(kText008, {2, 1, 3}) == 157);
static_assert(length_from_counts(kText007, {2, 1, 3}) == 145);
static_assert(act_zone_start(kText011, {2, 1, 0}) == 152);
static_assert(kText011.record_act_width() == 10 && kText007.record_act_width() == 6);

}  // namespace vq9
