#include "generator79/records79.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/rum_layout.h"
#include "generator/records.h"

namespace korvalquenta79 {

namespace {

using common::Field;
using common::field;

constexpr Field kForm{9, 3};
constexpr std::size_t kShortPrefix = 12;
constexpr std::size_t kLongPrefix = 15;

// The 12-character prefix: version, category, GHM number, return code, form.
namespace short_prefix {
constexpr Field kClassif{0, 2};
constexpr Field kCmd{2, 2};
constexpr Field kGhmNumber{4, 3};
constexpr Field kRc{7, 2};
constexpr Field kForm{9, 3};
}  // namespace short_prefix
// Where each of them goes in the read grouping: the GHM number at 5-7, two
// blanks, the form at 10-12, the return code at 13-14 and a blank.
namespace read_grouping {
constexpr std::size_t kClassif = 0;
constexpr std::size_t kCmd = 2;
constexpr std::size_t kGhmNumber = 4;
constexpr std::size_t kForm = 9;
constexpr std::size_t kRc = 12;
}  // namespace read_grouping

struct Form {
    std::size_t prefix;
    const vq9::TextLayout* text;
};

// The prefix and the RUM text layout of a line's form; no layout for a line
// of another form.
Form form_of(std::string_view line) {
    const std::string_view form = field(line, kForm);
    if (form == "107") return {kShortPrefix, &vq9::kText007};
    if (form == "108") return {kShortPrefix, &vq9::kText008};
    if (form == "109") return {kLongPrefix, &vq9::kText007};
    if (form == "110") return {kLongPrefix, &vq9::kText008};
    return {0, nullptr};
}

// The read grouping of a 12-character prefix, its parts where the
// 15-character grouping holds them; a part the prefix does not hold is left
// blank.
void re_lay_short_prefix(std::string_view prefix, std::array<char, korval::kReadGroupingWidth>& grouping) {
    char p[kShortPrefix];
    std::fill(std::begin(p), std::end(p), ' ');
    std::copy_n(prefix.data(), std::min(prefix.size(), kShortPrefix), p);
    static_assert(short_prefix::kClassif.pos == 0 && short_prefix::kCmd.pos == 2 && short_prefix::kGhmNumber.pos == 4 &&
                  short_prefix::kRc.pos == 7 && short_prefix::kForm.pos == 9);
    static_assert(read_grouping::kClassif == 0 && read_grouping::kCmd == 2 && read_grouping::kGhmNumber == 4 &&
                  read_grouping::kForm == 9 && read_grouping::kRc == 12);
    grouping = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], ' ', ' ', p[9], p[10], p[11], p[7], p[8], ' '};
}

// The length a line of form `f` has by its own counts.
std::int64_t expected_length(std::string_view line, const Form& f) {
    const std::string_view text = f.prefix < line.size() ? line.substr(f.prefix) : std::string_view{};
    // The counts as the engine reads them, each within its two-character
    // field: at most 99.
    return static_cast<std::int64_t>(f.prefix) + vq9::length_from_counts(*f.text, vq9::read_counts(*f.text, text));
}

}  // namespace

std::int64_t expected_line_length(std::string_view line) {
    const Form f = form_of(line);
    return f.text == nullptr ? -1 : expected_length(line, f);
}

namespace {

// The length a line of prefix P and RUM text layout L has by its own counts,
// each read within its two-character field as the engine reads it (at most
// 99). The layout is a constant, so that the counts of a line long enough to
// hold them are read at fixed places.
template <std::size_t P, const vq9::TextLayout& L>
std::int64_t expected_length_of(std::string_view line) {
    constexpr std::size_t kCountsEnd = P + L.act_count.pos + L.act_count.len;
    if (line.size() < kCountsEnd) return expected_length(line, Form{P, &L});
    const char* t = line.data() + P;
    const vq9::RumCounts counts{vq9::two_character_number(t[L.da_count.pos], t[L.da_count.pos + 1]),
                                vq9::two_character_number(t[L.dad_count.pos], t[L.dad_count.pos + 1]),
                                vq9::two_character_number(t[L.act_count.pos], t[L.act_count.pos + 1])};
    return static_cast<std::int64_t>(P) + vq9::length_from_counts(L, counts);
}

// The format code of a line of a grouped form, counted in its counter.
template <std::size_t P, const vq9::TextLayout& L>
std::int16_t grouped_code(std::string_view line, korval::Counters& counters) {
    if (static_cast<std::int64_t>(line.size()) != expected_length_of<P, L>(line)) return korval::kFormatBadLength;
    if constexpr (L.acts == vq9::ActKind::ccam) {
        common::add_capped_to(counters.ccam_grouped, 1);
        return kFormatCcamGrouped;
    } else {
        common::add_capped_to(counters.cdam_grouped, 1);
        return kFormatCdamGrouped;
    }
}

}  // namespace

std::int16_t classify_line(std::string_view line, korval::LineForm& form, korval::Counters& counters) {
    form.format_code = korval::kFormatUnknown;
    form.prefix = 0;
    form.read_grouping.fill(' ');
    // The form at 10 to 12: "107", "108", "109" or "110".
    if (line.size() < kForm.pos + kForm.len || line[kForm.pos] != '1') return form.format_code;
    const char tens = line[kForm.pos + 1];
    const char units = line[kForm.pos + 2];
    std::size_t prefix = kShortPrefix;
    if (tens == '0' && units == '7') {
        form.format_code = grouped_code<kShortPrefix, vq9::kText007>(line, counters);
    } else if (tens == '0' && units == '8') {
        form.format_code = grouped_code<kShortPrefix, vq9::kText008>(line, counters);
    } else if (tens == '0' && units == '9') {
        form.format_code = grouped_code<kLongPrefix, vq9::kText007>(line, counters);
        prefix = kLongPrefix;
    } else if (tens == '1' && units == '0') {
        form.format_code = grouped_code<kLongPrefix, vq9::kText008>(line, counters);
        prefix = kLongPrefix;
    } else {
        return form.format_code;
    }
    if (prefix == kShortPrefix) {
        // The line holds its form at 10 to 12, so its 12-character prefix is whole.
        re_lay_short_prefix(line.substr(0, kShortPrefix), form.read_grouping);
        form.prefix = kShortPrefix;
    } else {
        // A 15-character prefix cut short is padded with blanks.
        form.prefix = std::min(kLongPrefix, line.size());
        std::memcpy(form.read_grouping.data(), line.data(), form.prefix);
    }
    return form.format_code;
}

std::int16_t classify(korval::StayRum& rum, korval::Counters& counters) {
    korval::LineForm form;
    korvalquenta79::classify_line(rum.text, form, counters);
    rum.unit_index = -1;
    rum.type_replaced = false;
    rum.format_code = form.format_code;
    rum.read_grouping.assign(form.read_grouping.data(), form.read_grouping.size());
    rum.text.erase(0, form.prefix);
    return rum.format_code;
}

// A format version of classification 8.9, each compared at its known width,
// and the minimum length: the size is tested first, so that the version
// field is whole.
bool is_acceptable(std::string_view rum_text) {
    constexpr std::size_t kPos = vq9::kText008.version.pos;
    constexpr std::size_t kWidth = vq9::kText008.version.len;
    static_assert(kPos + kWidth <= korval::kMinimumRumLength && vq9::kText007.version.pos == kPos);
    static_assert(std::all_of(vq9::kFormats89.begin(), vq9::kFormats89.end(),
                              [](const vq9::TextLayout* l) { return l->code.size() == kWidth; }));
    if (rum_text.size() < korval::kMinimumRumLength) return false;
    for (const vq9::TextLayout* l : vq9::kFormats89)
        if (std::memcmp(l->code.data(), rum_text.data() + kPos, kWidth) == 0) return true;
    return false;
}

}  // namespace korvalquenta79
