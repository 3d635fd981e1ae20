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

// The layout among `formats` of a text's format version (positions 10-12,
// the same in every format); null when the version is not among them.
const TextLayout* format_of(std::span<const TextLayout* const> formats, std::string_view text);

// The number of a two-character count field: digits read from the first, a
// blank first character skipped; 0 when no digit leads.
constexpr std::int32_t two_character_number(char a, char b) {
    if (a == ' ') return common::is_digit(b) ? b - '0' : 0;
    if (!common::is_digit(a)) return 0;
    return common::is_digit(b) ? (a - '0') * 10 + (b - '0') : a - '0';
}

// The counts of a text too short to hold the act count, each field cut
// where the text ends.
RumCounts read_counts_of_short_text(const TextLayout& l, std::string_view text);

// The three counts of a text of layout `l`, each read within its own
// two-character field. Inline: the steps read them several times per RUM.
inline RumCounts read_counts(const TextLayout& l, std::string_view text) {
    // Every format has its counts in two-character fields, the act count
    // last: a text that holds the act count, as every text grp converts
    // does, holds all three and has them read in place.
    if (text.size() < l.act_count.pos + l.act_count.len) return read_counts_of_short_text(l, text);
    const auto at = [text](Field f) { return two_character_number(text[f.pos], text[f.pos + 1]); };
    return RumCounts{at(l.da_count), at(l.dad_count), at(l.act_count)};
}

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
// The same for a text whose counts, read_counts(t, text), are known.
void convert_rum_into(const TextLayout& t, const RecordLayout& r, const Conversion& c,
                      std::string_view text, const RumCounts& counts, std::string& rec);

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
