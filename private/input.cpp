#include "private/input.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"

namespace korvalp {

namespace {

using common::field;

// Each grouped form is its prefix and a RUM text of one format, whose counts
// and lengths give the record's: "109" the CdAM acts of "007", "110" the
// CCAM acts of "008", "111" the CCAM act zones of "011", "112" the CdAM acts
// of "012".
struct GroupedForm {
    std::string_view number;
    const vq9::TextLayout& text;
};
inline constexpr std::array<GroupedForm, 4> kForms{{
    {"109", vq9::kText007},
    {"110", vq9::kText008},
    {"111", vq9::kText011},
    {"112", vq9::kText012},
}};
// The record lengths and count positions of the four forms.
static_assert(kPrefixWidth == korval::kReadGroupingWidth);
static_assert(kPrefixWidth + vq9::kText007.fixed_length == 118 && vq9::kText007.act_zone == 6);
static_assert(kPrefixWidth + vq9::kText008.fixed_length == 118 && vq9::kText008.act_zone == 10);
static_assert(kPrefixWidth + vq9::kText011.fixed_length == 143 && vq9::kText011.act_zone == 26);
static_assert(kPrefixWidth + vq9::kText012.fixed_length == 143 && vq9::kText012.act_zone == 6);
static_assert(kPrefixWidth + vq9::kText008.da_count.pos == 78 && kPrefixWidth + vq9::kText011.da_count.pos == 103);

constexpr common::Field kFormNumber{9, 3};  // of the whole record
static_assert(std::all_of(kForms.begin(), kForms.end(), [](const GroupedForm& f) { return f.number.size() == kFormNumber.len; }));

// Whether `version` is the code of one of `formats`: every code compared at
// its known width, which needs no call, as every record is checked.
template <std::size_t N>
bool is_format_of(const std::array<const vq9::TextLayout*, N>& formats, std::string_view version) {
    constexpr std::size_t kWidth = vq9::kText011.version.len;
    if (version.size() != kWidth) return false;
    for (const vq9::TextLayout* l : formats)
        if (l->code.size() == kWidth && std::memcmp(l->code.data(), version.data(), kWidth) == 0) return true;
    return false;
}

// The index in kForms of a form number, "109" to "112": read from its
// characters, as every record is classified.
std::optional<std::size_t> form_index(std::string_view number) {
    static_assert(kForms[0].number == "109" && kForms[1].number == "110" && kForms[2].number == "111" &&
                  kForms[3].number == "112");
    if (number.size() != kFormNumber.len || number[0] != '1') return std::nullopt;
    if (number[1] == '0') return number[2] == '9' ? std::optional<std::size_t>(0) : std::nullopt;
    if (number[1] == '1' && number[2] >= '0' && number[2] <= '2') return static_cast<std::size_t>(number[2] - '0') + 1;
    return std::nullopt;
}

std::string_view without_trailing_blanks(std::string_view s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

}  // namespace

FirstLine read_first_line(std::string_view line) {
    const std::string_view trimmed = without_trailing_blanks(line);
    if (trimmed.size() < kHeaderLimit) return FirstLine{.is_header = true, .header_text = std::string(trimmed)};
    return FirstLine{.is_header = false, .header_text = std::string(kNoHeaderText)};
}

std::string_view batch_number(std::string_view header_text) { return field(header_text, 9, 3); }

std::array<std::string_view, 6> period(std::string_view h) {
    return {field(h, 14, 2), field(h, 16, 2), field(h, 18, 4), field(h, 22, 2), field(h, 24, 2), field(h, 26, 4)};
}

std::int16_t classify_line(std::string_view line, korval::LineForm& form, FormatCounts& counts) {
    form.format_code = kFormatUnknown;
    form.prefix = 0;
    form.read_grouping.fill(' ');
    if (line.size() < kFormNumber.pos + kFormNumber.len) return form.format_code;
    const std::optional<std::size_t> at = form_index(line.substr(kFormNumber.pos, kFormNumber.len));
    if (!at) return form.format_code;
    const std::size_t index = *at;
    const GroupedForm* found = &kForms[index];

    // A record whose form number was found holds at least 12 characters; a
    // prefix cut short is padded with blanks.
    form.prefix = std::min(kPrefixWidth, line.size());
    std::memcpy(form.read_grouping.data(), line.data(), form.prefix);
    const std::string_view text = line.substr(form.prefix);
    const vq9::RumCounts c{.da = common::leading_number(field(text, found->text.da_count)),
                           .dad = common::leading_number(field(text, found->text.dad_count)),
                           .acts = common::leading_number(field(text, found->text.act_count))};
    const std::int64_t expected = static_cast<std::int64_t>(kPrefixWidth) + vq9::length_from_counts(found->text, c);
    form.format_code = kFormatBadLength;
    if (static_cast<std::int64_t>(line.size()) == expected) {
        form.format_code = static_cast<std::int16_t>(kFormat109 + static_cast<std::int16_t>(index));
        ++counts[index];
    }
    return form.format_code;
}

std::int16_t classify(korval::StayRum& rum, FormatCounts& counts) {
    korval::LineForm form;
    (void)classify_line(rum.text, form, counts);
    rum.read_grouping.assign(form.read_grouping.data(), form.read_grouping.size());
    rum.text.erase(0, form.prefix);
    rum.format_code = form.format_code;
    return form.format_code;
}

bool is_acceptable(std::string_view rum_text) {
    if (rum_text.size() < kMinimumRumLength) return false;
    const std::string_view v = field(rum_text, vq9::kText011.version);
    return is_format_of(vq9::kFormats9, v) || is_format_of(vq9::kFormats89, v);
}

bool is_version_89(std::string_view rum_text) {
    return is_format_of(vq9::kFormats89, field(rum_text, vq9::kText011.version));
}

}  // namespace korvalp
