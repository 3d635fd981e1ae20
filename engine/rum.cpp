#include "engine/rum.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/stay.h"

namespace vq9 {

using common::field;
using common::leading_number;

namespace {

// The leading-digits reading of the two characters of a count field (rum.h):
// a leading blank is skipped, and the digits up to the first other character
// are read.
static_assert(two_character_number(' ', '7') == 7 && two_character_number('4', ' ') == 4 &&
              two_character_number('1', '2') == 12 && two_character_number(' ', ' ') == 0 &&
              two_character_number('x', '3') == 0 && two_character_number('5', 'x') == 5);

// Every format has its three counts in two-character fields, the act count
// last: a text that holds the act count holds all three.
constexpr bool counts_fit(const TextLayout& l) {
    return l.da_count.len == 2 && l.dad_count.len == 2 && l.act_count.len == 2 &&
           l.da_count.pos < l.act_count.pos && l.dad_count.pos < l.act_count.pos;
}
static_assert(counts_fit(kText011) && counts_fit(kText012) && counts_fit(kText008) && counts_fit(kText007));
// Every format code has the width of the version field (format_of compares three characters).
static_assert(kText011.code.size() == 3 && kText012.code.size() == 3 && kText008.code.size() == 3 &&
              kText007.code.size() == 3 && kText011.version.len == 3);

}  // namespace

const TextLayout* format_of(std::span<const TextLayout* const> formats, std::string_view text) {
    const std::string_view version = field(text, kText011.version);
    if (version.size() != kText011.version.len) return nullptr;
    // Three characters compared in place rather than through the library.
    for (const TextLayout* l : formats) {
        const std::string_view code = l->code;
        if (code[0] == version[0] && code[1] == version[1] && code[2] == version[2]) return l;
    }
    return nullptr;
}

RumCounts read_counts_of_short_text(const TextLayout& l, std::string_view text) {
    return RumCounts{leading_number(field(text, l.da_count)), leading_number(field(text, l.dad_count)),
                     leading_number(field(text, l.act_count))};
}

std::int64_t expected_length(const TextLayout& l, std::string_view text) {
    return length_from_counts(l, read_counts(l, text));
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

// Copies the text field `from` into the record at `to`, blanks where the text
// is short. Inlined, so that the runs of a known conversion copy fixed lengths.
[[gnu::always_inline]] inline void put(std::string& rec, Field to, std::string_view text, Field from) {
    const std::string_view v = field(text, from);
    std::copy_n(v.data(), std::min(v.size(), to.len), rec.begin() + static_cast<std::ptrdiff_t>(to.pos));
}

// Writes the shortened diagnosis of `zone` into the record at `at`.
void put_diagnosis(std::string& rec, std::size_t at, std::string_view zone) {
    char code[6];
    shorten_diagnosis_into(zone, code);
    std::copy(std::begin(code), std::end(code), rec.begin() + static_cast<std::ptrdiff_t>(at));
}

// The runs of `c` copied from `text` into `rec`.
void copy_runs(const Conversion& c, std::string_view text, std::string& rec) {
    for (std::size_t i = 0; i < c.run_count; ++i) put(rec, c.runs[i].rec, text, c.runs[i].text);
}

// The same for a conversion known at compile time, whose runs are then
// copied with their lengths fixed (a few moves instead of library calls).
template <const Conversion& C>
void copy_fixed_runs(std::string_view text, std::string& rec) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (put(rec, C.runs[I].rec, text, C.runs[I].text), ...);
    }(std::make_index_sequence<C.run_count>{});
}

// Writes at `out` the six characters of the shortened diagnosis of the
// eight-character zone at `zone` (shorten_diagnosis_into for a whole zone).
[[gnu::always_inline]] inline void shorten_whole_zone(const char* zone, char* out) {
    std::memcpy(out, zone, kDiagWidth);
    for (int i = static_cast<int>(kDiagWidth) - 1; i >= 0 && out[i] == '+'; --i) out[i] = ' ';
}

// The conversion of a text that holds every field its counts give (as every
// text grp converts does), for a text layout, record layout and conversion
// known at compile time: every field is copied at fixed places and widths,
// into `out`, the record filled with blanks at its length.
template <const TextLayout& T, const RecordLayout& R, const Conversion& C>
void convert_whole_text(const char* text, const RumCounts& counts, char* out) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (std::memcpy(out + C.runs[I].rec.pos, text + C.runs[I].text.pos, C.runs[I].rec.len), ...);
    }(std::make_index_sequence<C.run_count>{});
    shorten_whole_zone(text + T.dp.pos, out + R.dp.pos);
    shorten_whole_zone(text + T.dr.pos, out + R.dr.pos);
    const auto da = static_cast<std::size_t>(counts.da);
    const char* at = text + T.fixed_length;
    char* to = out + R.width;
    for (std::size_t i = 0; i < da; ++i, at += kTextDiagWidth, to += kDiagWidth) shorten_whole_zone(at, to);
    at += kTextDiagWidth * static_cast<std::size_t>(counts.dad);  // the DAD are not carried
    constexpr std::size_t kCode = static_cast<std::size_t>(T.lgacte());
    const auto acts = static_cast<std::size_t>(counts.acts);
    for (std::size_t i = 0; i < acts; ++i, at += T.act_zone, to += kCode + kActCountWidth) {
        std::memcpy(to, at + T.act_code.pos, kCode);
        std::memcpy(to + kCode, at + T.act_realisations.pos, kActCountWidth);
    }
}

// Each act zone holds its code and count whole.
constexpr bool zone_holds_act(const TextLayout& t) {
    return t.act_code.len == static_cast<std::size_t>(t.lgacte()) && t.act_code.pos + t.act_code.len <= t.act_zone &&
           t.act_realisations.len == kActCountWidth && t.act_realisations.pos + kActCountWidth <= t.act_zone;
}
static_assert(zone_holds_act(kText011) && zone_holds_act(kText012) && zone_holds_act(kText008) &&
              zone_holds_act(kText007));

// The conversion of a text cut short: each field up to where the text ends.
void convert_cut_text(const TextLayout& t, const RecordLayout& r, const Conversion& c, std::string_view text,
                      const RumCounts& counts, std::string& rec) {
    if (&c == &kConversion9)
        copy_fixed_runs<kConversion9>(text, rec);
    else if (&c == &kConversion89)
        copy_fixed_runs<kConversion89>(text, rec);
    else
        copy_runs(c, text, rec);
    put_diagnosis(rec, r.dp.pos, field(text, t.dp));
    put_diagnosis(rec, r.dr.pos, field(text, t.dr));

    const auto da = static_cast<std::size_t>(counts.da);
    const auto acts = static_cast<std::size_t>(counts.acts);
    const std::size_t act_width = t.record_act_width();
    std::size_t at = t.fixed_length;
    std::size_t out = r.width;
    for (std::size_t i = 0; i < da; ++i, at += kTextDiagWidth, out += kDiagWidth)
        put_diagnosis(rec, out, field(text, at, kTextDiagWidth));
    at += kTextDiagWidth * static_cast<std::size_t>(counts.dad);  // the DAD are not carried
    const auto code_length = static_cast<std::size_t>(t.lgacte());
    for (std::size_t i = 0; i < acts; ++i, at += t.act_zone, out += act_width) {
        const std::string_view zone = field(text, at, t.act_zone);
        put(rec, Field{out, code_length}, zone, t.act_code);
        put(rec, Field{out + code_length, kActCountWidth}, zone, t.act_realisations);
    }
}

}  // namespace

void convert_rum_into(const TextLayout& t, const RecordLayout& r, const Conversion& c, std::string_view text,
                      const RumCounts& counts, std::string& rec) {
    // The counts are two-digit fields read as numbers, so never negative.
    const auto da = static_cast<std::size_t>(counts.da);
    const auto acts = static_cast<std::size_t>(counts.acts);
    rec.assign(r.width + kDiagWidth * da + t.record_act_width() * acts, ' ');
    if (static_cast<std::int64_t>(text.size()) >= length_from_counts(t, counts)) {
        const char* in = text.data();
        char* out = rec.data();
        if (&c == &kConversion9 && &r == &kRecord9) {
            if (&t == &kText011) return convert_whole_text<kText011, kRecord9, kConversion9>(in, counts, out);
            if (&t == &kText012) return convert_whole_text<kText012, kRecord9, kConversion9>(in, counts, out);
        } else if (&c == &kConversion89 && &r == &kRecord89) {
            if (&t == &kText008) return convert_whole_text<kText008, kRecord89, kConversion89>(in, counts, out);
            if (&t == &kText007) return convert_whole_text<kText007, kRecord89, kConversion89>(in, counts, out);
        }
    }
    convert_cut_text(t, r, c, text, counts, rec);
}

void convert_rum_into(const TextLayout& t, const RecordLayout& r, const Conversion& c,
                      std::string_view text, std::string& rec) {
    convert_rum_into(t, r, c, text, read_counts(t, text), rec);
}

void read_rum(Stay& stay, const TextLayout& format, std::string_view text, const RumCounts& counts) {
    stay.texts.push_back(text);
    stay.text_counts.push_back(counts);
    convert_rum_into(format, stay.rec(), stay.rules->conversion, text, counts, stay.add_record());
}

ActKind act_kind(std::string_view version) {
    const TextLayout* l = find_format(kFormats9, version);
    return l != nullptr ? l->acts : ActKind::none;
}

RumCounts read_counts(std::string_view text) { return read_counts(kText011, text); }

std::int64_t expected_length(std::string_view text) {
    const TextLayout* l = format_of(kFormats9, text);
    return l != nullptr ? expected_length(*l, text) : -1;
}

std::string convert_rum(std::string_view text) {
    const TextLayout* l = format_of(kFormats9, text);
    std::string rec;
    convert_rum_into(l != nullptr ? *l : kText012, kRecord9, kConversion9, text, rec);
    return rec;
}

}  // namespace vq9
