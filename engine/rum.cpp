#include "engine/rum.h"

#include <algorithm>

namespace vq9 {

using common::field;
using common::leading_number;

ActKind act_kind(std::string_view version) {
    if (version == "011") return ActKind::ccam;
    if (version == "012") return ActKind::cdam;
    return ActKind::none;
}

namespace {

// The leading-digits reading of the two characters of a count field: a
// leading blank is skipped, and the digits up to the first other character
// are read.
constexpr std::int32_t two_character_number(char a, char b) {
    if (a == ' ') return common::is_digit(b) ? b - '0' : 0;
    if (!common::is_digit(a)) return 0;
    return common::is_digit(b) ? (a - '0') * 10 + (b - '0') : a - '0';
}
static_assert(two_character_number(' ', '7') == 7 && two_character_number('4', ' ') == 4 &&
              two_character_number('1', '2') == 12 && two_character_number(' ', ' ') == 0 &&
              two_character_number('x', '3') == 0 && two_character_number('5', 'x') == 5);

}  // namespace

RumCounts read_counts(std::string_view text) {
    namespace t = rum_text;
    static_assert(t::kDaCount.len == 2 && t::kDadCount.len == 2 && t::kActCount.len == 2);
    // A text that holds the three counts, as every text grp converts does,
    // has its counts read in place.
    if (text.size() >= t::kActCount.pos + t::kActCount.len) {
        const auto at = [text](common::Field f) { return two_character_number(text[f.pos], text[f.pos + 1]); };
        return RumCounts{at(t::kDaCount), at(t::kDadCount), at(t::kActCount)};
    }
    return RumCounts{leading_number(field(text, t::kDaCount)), leading_number(field(text, t::kDadCount)),
                     leading_number(field(text, t::kActCount))};
}

std::int64_t expected_length(ActKind kind, const RumCounts& c) {
    if (kind == ActKind::none) return -1;
    const std::int64_t act_width =
        kind == ActKind::ccam ? rum_text::kCcamActWidth : rum_text::kCdamActWidth;
    return static_cast<std::int64_t>(rum_text::kFixedLength) +
           static_cast<std::int64_t>(rum_text::kDiagZoneWidth) * (c.da + c.dad) + act_width * c.acts;
}

std::int64_t expected_length(std::string_view text) {
    return expected_length(act_kind(field(text, rum_text::kVersion)), read_counts(text));
}

void shorten_diagnosis_into(std::string_view zone, char (&out)[6]) {
    const std::string_view first6 = field(zone, 0, 6);
    std::fill(std::copy(first6.begin(), first6.end(), out), std::end(out), ' ');
    for (int i = 5; i >= 0 && out[i] == '+'; --i) out[i] = ' ';
}

std::string shorten_diagnosis(std::string_view zone) {
    char code[6];
    shorten_diagnosis_into(zone, code);
    return std::string(code, sizeof code);
}

namespace {

// Copies the text field `from` into the record at `to`, blanks where the text is short.
void put(std::string& rec, Field to, std::string_view text, Field from) {
    const std::string_view v = field(text, from);
    std::copy_n(v.data(), std::min(v.size(), to.len), rec.begin() + static_cast<std::ptrdiff_t>(to.pos));
}

// Fields that lie one after the other in the same order and widths in the
// text and in the record are copied as one run. run() refuses, at compile
// time, fields that do not follow each other or whose widths differ.
struct FieldRun {
    Field text;
    Field rec;
};
template <std::size_t N>
constexpr FieldRun run(const Field (&text)[N], const Field (&rec)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text[i].len != rec[i].len) throw "a field has another width in the record";
        if (i > 0 && (text[i - 1].pos + text[i - 1].len != text[i].pos ||
                      rec[i - 1].pos + rec[i - 1].len != rec[i].pos))
            throw "the fields of a run do not follow each other";
    }
    const std::size_t len = text[N - 1].pos + text[N - 1].len - text[0].pos;
    return FieldRun{Field{text[0].pos, len}, Field{rec[0].pos, len}};
}

namespace t = rum_text;
namespace r = rum_rec;
// The identification, the patient and unit, the dates and modes, and the
// postal code to the sessions.
constexpr FieldRun kIdentityRun = run({t::kFiness, t::kVersion, t::kRss}, {r::kFiness, r::kVersion, r::kRss});
constexpr FieldRun kUnitRun = run({t::kBirthDate, t::kSex, t::kUnit, t::kUnitType, t::kSecondType},
                                  {r::kBirthDate, r::kSex, r::kUnit, r::kUnitType, r::kSecondType});
constexpr FieldRun kMovesRun =
    run({t::kEntryDate, t::kEntryMode, t::kProvenance, t::kExitDate, t::kExitMode, t::kDestination},
        {r::kEntryDate, r::kEntryMode, r::kProvenance, r::kExitDate, r::kExitMode, r::kDestination});
constexpr FieldRun kPatientRun =
    run({t::kPostalCode, t::kWeight, t::kSessions}, {r::kPostalCode, r::kWeight, r::kSessions});

void put_run(std::string& rec, const FieldRun& run, std::string_view text) {
    put(rec, run.rec, text, run.text);
}

// Writes the shortened diagnosis of `zone` into the record at `at`.
void put_diagnosis(std::string& rec, std::size_t at, std::string_view zone) {
    char code[6];
    shorten_diagnosis_into(zone, code);
    std::copy(std::begin(code), std::end(code), rec.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::string convert_rum(std::string_view text) {
    std::string rec;
    convert_rum_into(text, rec);
    return rec;
}

void convert_rum_into(std::string_view text, std::string& rec) {
    const ActKind kind = act_kind(field(text, t::kVersion));
    const RumCounts counts = read_counts(text);
    const std::size_t act_zone = kind == ActKind::ccam ? t::kCcamActWidth : t::kCdamActWidth;
    const std::size_t act_width = static_cast<std::size_t>(act_code_length(kind)) + 2;

    // The counts are two-digit fields read as numbers, so never negative.
    const auto da = static_cast<std::size_t>(counts.da);
    const auto acts = static_cast<std::size_t>(counts.acts);
    rec.assign(r::kWidth + r::kDiagWidth * da + act_width * acts, ' ');
    // A text cut short fills each run up to its end, as field by field.
    put_run(rec, kIdentityRun, text);
    put_run(rec, kUnitRun, text);
    put_run(rec, kMovesRun, text);
    put_run(rec, kPatientRun, text);
    put(rec, r::kDaCount, text, t::kDaCount);
    put(rec, r::kActCount, text, t::kActCount);
    put_diagnosis(rec, r::kDp.pos, field(text, t::kDp));
    put(rec, r::kIgs, text, t::kIgs);
    put_diagnosis(rec, r::kDr.pos, field(text, t::kDr));

    std::size_t at = t::kFixedLength;
    std::size_t out = r::kWidth;
    for (std::size_t i = 0; i < da; ++i, at += t::kDiagZoneWidth, out += r::kDiagWidth)
        put_diagnosis(rec, out, field(text, at, t::kDiagZoneWidth));
    at += t::kDiagZoneWidth * static_cast<std::size_t>(counts.dad);  // the DAD are not carried
    for (std::size_t i = 0; i < acts; ++i, at += act_zone, out += act_width) {
        const std::string_view zone = field(text, at, act_zone);
        const auto act = rec.begin() + static_cast<std::ptrdiff_t>(out);
        if (kind == ActKind::ccam) {
            const std::string_view code = field(zone, t::kCcamActCode);
            const std::string_view count = field(zone, t::kCcamActCount);
            std::copy(code.begin(), code.end(), act);
            std::copy(count.begin(), count.end(), act + 8);
        } else {
            std::copy(zone.begin(), zone.end(), act);
        }
    }
}

}  // namespace vq9
