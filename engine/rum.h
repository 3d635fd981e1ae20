// Reading RUM texts of any format through their layouts, and their
// conversion into the engine's internal RUM record of a classification
// version.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <span>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"

namespace vq9 {

using common::Field;

// The fields of the version-9 texts and record under their older names, read
// from the layouts (one place per format) until every reader names a layout.
namespace rum_text {
inline constexpr Field kFiness = kText011.finess;
inline constexpr Field kVersion = kText011.version;
inline constexpr Field kRss = kText011.rss;
inline constexpr Field kBirthDate = kText011.birth_date;
inline constexpr Field kSex = kText011.sex;
inline constexpr Field kUnit = kText011.unit;
inline constexpr Field kUnitType = kText011.unit_type;
inline constexpr Field kSecondType = kText011.second_type;
inline constexpr Field kEntryDate = kText011.entry_date;
inline constexpr Field kEntryMode = kText011.entry_mode;
inline constexpr Field kProvenance = kText011.provenance;
inline constexpr Field kExitDate = kText011.exit_date;
inline constexpr Field kExitMode = kText011.exit_mode;
inline constexpr Field kDestination = kText011.destination;
inline constexpr Field kPostalCode = kText011.postal_code;
inline constexpr Field kWeight = kText011.weight;
inline constexpr Field kSessions = kText011.sessions;
inline constexpr Field kDaCount = kText011.da_count;
inline constexpr Field kDadCount = kText011.dad_count;
inline constexpr Field kActCount = kText011.act_count;
inline constexpr Field kDp = kText011.dp;
inline constexpr Field kDr = kText011.dr;
inline constexpr Field kIgs = kText011.igs;
inline constexpr std::size_t kFixedLength = kText011.fixed_length;
inline constexpr std::size_t kDiagZoneWidth = kTextDiagWidth;
inline constexpr std::size_t kCcamActWidth = kText011.act_zone;
inline constexpr std::size_t kCdamActWidth = kText012.act_zone;
inline constexpr Field kCcamActDate = kText011.act_date;
inline constexpr Field kCcamActCode = kText011.act_code;
inline constexpr std::size_t kCcamActCheckChar = kText011.act_check_char;
inline constexpr Field kCcamActCount = kText011.act_realisations;
inline constexpr Field kCdamActCode = kText012.act_code;
inline constexpr Field kCdamActCount = kText012.act_realisations;
}  // namespace rum_text

namespace rum_rec {
inline constexpr std::size_t kWidth = kRecord9.width;
inline constexpr Field kFiness = kRecord9.finess;
inline constexpr Field kVersion = kRecord9.version;
inline constexpr Field kRss = kRecord9.rss;
inline constexpr Field kBirthDate = kRecord9.birth_date;
inline constexpr Field kSex = kRecord9.sex;
inline constexpr Field kUnit = kRecord9.unit;
inline constexpr Field kUnitType = kRecord9.unit_type;
inline constexpr Field kSecondType = kRecord9.second_type;
inline constexpr Field kEntryDate = kRecord9.entry_date;
inline constexpr Field kEntryMode = kRecord9.entry_mode;
inline constexpr Field kProvenance = kRecord9.provenance;
inline constexpr Field kExitDate = kRecord9.exit_date;
inline constexpr Field kExitMode = kRecord9.exit_mode;
inline constexpr Field kDestination = kRecord9.destination;
inline constexpr Field kBlanks57 = kRecord9.blanks_after_moves;
inline constexpr Field kPostalCode = kRecord9.postal_code;
inline constexpr Field kWeight = kRecord9.weight;
inline constexpr Field kSessions = kRecord9.sessions;
inline constexpr Field kBlanks70 = kRecord9.blanks_after_sessions;
inline constexpr Field kDaCount = kRecord9.da_count;
inline constexpr Field kActCount = kRecord9.act_count;
inline constexpr Field kDp = kRecord9.dp;
inline constexpr Field kIgs = kRecord9.igs;
inline constexpr Field kBlanks87 = kRecord9.blanks_after_igs;
inline constexpr Field kDr = kRecord9.dr;
inline constexpr std::size_t kDiagWidth = vq9::kDiagWidth;
}  // namespace rum_rec

// The layout among `formats` of a text's format version (positions 10-12,
// the same in every format); null when the version is not among them.
const TextLayout* format_of(std::span<const TextLayout* const> formats, std::string_view text);

// The three counts of a text of layout `l`, each read within its own
// two-character field.
RumCounts read_counts(const TextLayout& l, std::string_view text);

// The length a text of layout `l` must have by its own counts.
std::int64_t expected_length(const TextLayout& l, std::string_view text);

// Shortens an 8-character diagnosis zone to 6 characters: the first six, with
// a trailing "+" and the "+" right before it turned into blanks.
std::string shorten_diagnosis(std::string_view zone);
// The same six characters written at `out`.
void shorten_diagnosis_into(std::string_view zone, char (&out)[6]);

// The fields of the fixed part copied from a text of one classification
// version's formats into its record, merged into runs of fields that follow
// each other in both: a few copies per RUM instead of one per field.
struct FieldRun {
    Field text;
    Field rec;
};
struct Conversion {
    std::array<FieldRun, 16> runs{};
    std::size_t run_count = 0;
};
// The conversion of the fixed part of texts of layout `t` into records of
// layout `r`: every field that both hold, but the diagnoses, which are
// shortened.
constexpr Conversion conversion_of(const TextLayout& t, const RecordLayout& r) {
    Conversion c;
    const auto add = [&c](Field from, Field to) {
        if (from.pos == kNotHeld || to.pos == kNotHeld) return;  // a field one of them lacks
        if (from.len != to.len) throw "a field has another width in the record";
        if (c.run_count > 0) {
            FieldRun& last = c.runs[c.run_count - 1];
            if (last.text.pos + last.text.len == from.pos && last.rec.pos + last.rec.len == to.pos) {
                last.text.len += from.len;
                last.rec.len += to.len;
                return;
            }
        }
        c.runs[c.run_count++] = FieldRun{from, to};
    };
    add(t.finess, r.finess);
    add(t.version, r.version);
    add(t.rss, r.rss);
    add(t.birth_date, r.birth_date);
    add(t.sex, r.sex);
    add(t.unit, r.unit);
    add(t.unit_type, r.unit_type);
    add(t.second_type, r.second_type);
    add(t.entry_date, r.entry_date);
    add(t.entry_mode, r.entry_mode);
    add(t.provenance, r.provenance);
    add(t.exit_date, r.exit_date);
    add(t.exit_mode, r.exit_mode);
    add(t.destination, r.destination);
    add(t.postal_code, r.postal_code);
    add(t.weight, r.weight);
    add(t.sessions, r.sessions);
    add(t.da_count, r.da_count);
    add(t.act_count, r.act_count);
    add(t.igs, r.igs);
    return c;
}

// True when `a` and `b` copy the same fields (the formats of one version
// share their fixed part, so that one conversion serves them all).
constexpr bool same_conversion(const Conversion& a, const Conversion& b) {
    if (a.run_count != b.run_count) return false;
    for (std::size_t i = 0; i < a.run_count; ++i)
        if (a.runs[i].text.pos != b.runs[i].text.pos || a.runs[i].text.len != b.runs[i].text.len ||
            a.runs[i].rec.pos != b.runs[i].rec.pos || a.runs[i].rec.len != b.runs[i].rec.len)
            return false;
    return true;
}

// The conversions of the two classification versions (their formats share
// the fixed part, so one serves each version).
inline constexpr Conversion kConversion9 = conversion_of(kText011, kRecord9);
inline constexpr Conversion kConversion89 = conversion_of(kText008, kRecord89);
static_assert(same_conversion(kConversion9, conversion_of(kText012, kRecord9)));
static_assert(same_conversion(kConversion89, conversion_of(kText007, kRecord89)));

// The internal record of a text of layout `t`: the fixed part of layout `r`
// as `c` copies it (blanks elsewhere), then the associated diagnoses and the
// acts. Fields the text does not hold (a text shorter than its counts say)
// are taken as blanks, so any text converts without reading outside it; grp
// converts only texts whose length matched. `rec`'s storage is reused.
void convert_rum_into(const TextLayout& t, const RecordLayout& r, const Conversion& c,
                      std::string_view text, std::string& rec);

// Version 9's formats ("011", "012") and record, for the readers that know
// they hold a version-9 text.
// "011" gives CCAM acts, "012" CdAM acts, anything else is not accepted.
ActKind act_kind(std::string_view version);
// The three counts (at the same positions in both formats).
RumCounts read_counts(std::string_view text);
// The length its own version and counts give; -1 for a version not accepted.
std::int64_t expected_length(std::string_view text);
// The internal record of a version-9 text ("012" layout for another version).
std::string convert_rum(std::string_view text);

}  // namespace vq9
