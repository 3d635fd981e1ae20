// The GHS step of version 8.9. Its supplements come from fixed lists of act
// codes and GHMs (fixed_lists.h), not from flags of the act table; its
// intensive-care days from a qualification rule on the acts and IGS score of
// each RUM text.
#include "engine89/ghs89.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/rum_layout.h"
#include "engine89/fixed_lists.h"

namespace vq89 {

namespace {

using common::add_capped;
using common::field;
using common::leading_number;
using vq9::ActKind;
using vq9::GhsOutcome;
using vq9::Stay;

// The tables of one act kind: the stay's act list, a RUM text's acts.
const lists::ListTable& listed_acts_of(ActKind kind) {
    return kind == ActKind::ccam ? lists::kCcamListedActs : lists::kCdamListedActs;
}
const lists::ListTable& qualification_of(ActKind kind) {
    return kind == ActKind::ccam ? lists::kCcamQualification : lists::kCdamQualification;
}

// Categories whose stays never qualify for intensive care.
bool category_without_intensive_care(std::string_view cmd) {
    return cmd == "15" || cmd == "24" || cmd == "26" || cmd == "27";
}

// The patient of this age, or any patient with this IGS score, qualifies
// through the acts.
constexpr std::int32_t kChildAge = 16;
constexpr std::int32_t kQualifyingIgs = 15;
// More ventilation realisations than this qualify the unit.
constexpr std::int32_t kVentilationNeeded = 2;

// Step 3: the dialysis and radiotherapy counts of the stay's act list;
// `ghm_lists` says which GHM lists hold the stay's GHM.
void count_listed_acts(const vq9::GhsInputs& in, lists::Membership ghm_lists, bool radiotherapy,
                       GhsOutcome& ghs) {
    const vq9::StayValues& info = in.info;
    if (info.act_list == nullptr || info.act_count <= 0) return;
    const auto code_length = static_cast<std::size_t>(std::max(in.stay.lgacte, 0));
    const std::size_t width = code_length + vq9::kActCountWidth;
    const std::string_view list(info.act_list, static_cast<std::size_t>(info.act_count) * width);
    const lists::ListTable& acts = listed_acts_of(in.stay.kind);
    const bool dialysis = (ghm_lists & lists::kDialysisGhmList) == 0;
    radiotherapy = radiotherapy && (ghm_lists & lists::kRadiotherapyGhmList) == 0;
    if (!dialysis && !radiotherapy) return;
    std::int32_t* const radio_counts[3] = {&ghs.act_count_1, &ghs.act_count_2, &ghs.act_count_3};
    for (std::size_t at = 0; at + width <= list.size(); at += width) {
        const lists::Membership in_lists = acts.find(list.substr(at, code_length));
        if (in_lists == 0) continue;
        const std::int32_t count = leading_number(list.substr(at + code_length, vq9::kActCountWidth));
        if (dialysis && (in_lists & lists::kDialysisList) != 0)
            ghs.dialysis_acts = add_capped(ghs.dialysis_acts, count);
        if (!radiotherapy) continue;
        for (int k = 0; k < 3; ++k)
            if ((in_lists & lists::radiotherapy_list(k)) != 0) *radio_counts[k] = add_capped(*radio_counts[k], count);
    }
}

// Step 4: the intensive-care days, each merged unit counted once.
std::int32_t intensive_care_days(const vq9::GhsInputs& in, std::string_view cmd, lists::Membership ghm_lists) {
    if (category_without_intensive_care(cmd) || (ghm_lists & lists::kIntensiveCareGhmList) == 0) return 0;
    const Stay& stay = in.stay;
    const int given = std::min(stay.rums_given, static_cast<int>(stay.texts.size()));
    bool marked = false;
    int counted = -1;  // the merged RUM counted last
    std::int32_t days = 0;
    for (int i = 0; i < given; ++i) {
        if (!rum_qualifies(stay.texts[static_cast<std::size_t>(i)], in.info.age_years)) continue;
        marked = true;
        const int group = stay.group_of[static_cast<std::size_t>(i)];
        if (group == counted) continue;
        counted = group;
        const auto g = static_cast<std::size_t>(group);
        if (g < stay.unit_days.size()) days = add_capped(days, std::max(stay.unit_days[g], 0));
    }
    return marked && days == 0 ? 1 : days;
}

// Every integer field of the record set to 0.
void clear_counts(GhsOutcome& ghs) {
    const std::array<char, 4> text = ghs.ghs;
    ghs = GhsOutcome{};
    ghs.ghs = text;
}

}  // namespace

bool is_intensive_care_ghm(std::string_view ghm6) {
    return (lists::kGhmTable.find(ghm6) & lists::kIntensiveCareGhmList) != 0;
}

bool rum_qualifies(std::string_view text, std::int32_t age_years) {
    const vq9::TextLayout* format = vq9::format_of(vq9::kFormats89, text);
    if (format == nullptr) return false;
    const vq9::RumCounts counts = vq9::read_counts(*format, text);
    const std::int32_t igs = leading_number(field(text, format->igs));
    const bool patient_qualifies = age_years < kChildAge || igs >= kQualifyingIgs;
    const lists::ListTable& acts = qualification_of(format->acts);
    const std::size_t code_length = acts.item_length();
    // Counts are two-digit fields, so the positions stay small; field()
    // reads nothing beyond the text.
    auto at = static_cast<std::size_t>(vq9::act_zone_start(*format, counts));
    std::int32_t ventilation = 0;
    for (std::int32_t k = 0; k < counts.acts; ++k, at += format->act_zone) {
        const std::string_view zone = field(text, at, format->act_zone);
        const std::string_view code = field(zone, 0, code_length);
        const lists::Membership in_lists = code.size() == code_length ? acts.find(code) : lists::Membership{0};
        if ((in_lists & lists::kVentilationList) != 0) {
            const std::int32_t n = leading_number(field(zone, format->act_realisations));
            ventilation = add_capped(ventilation, n <= 0 ? 1 : n);
        }
        const bool qualifying_act = (in_lists & lists::kQualifyingList) != 0;
        if ((qualifying_act || ventilation > kVentilationNeeded) && patient_qualifies) return true;
    }
    return false;
}

void determine_ghs89(const vq9::GhsInputs& in, vq9::CodeLists& codes, GhsOutcome& ghs) {
    const std::string_view cmd(in.res.cmd.data(), in.res.cmd.size());
    char ghm6_chars[6];
    std::copy(in.res.cmd.begin(), in.res.cmd.end(), ghm6_chars);
    std::copy(in.res.ghm.begin(), in.res.ghm.end(), ghm6_chars + in.res.cmd.size());
    const std::string_view ghm6(ghm6_chars, sizeof ghm6_chars);
    const bool variant_1 = in.variant == 1;

    // Steps 1 to 4 (the other variant: the dialysis count only).
    if (variant_1) {
        ghs.entry_exit_zero = (in.facts.entry_mode == 0 && in.facts.exit_mode == 0) ? 1 : 0;
        // The list search for the code anywhere in the text, its first
        // occurrence being enough.
        ghs.has_z7580 = vq9::diag_list_text(in.info).find("Z7580") != std::string_view::npos ? 1 : 0;
    }
    const lists::Membership ghm_lists = lists::kGhmTable.find(ghm6);
    count_listed_acts(in, ghm_lists, variant_1, ghs);
    if (variant_1) ghs.rea_days = intensive_care_days(in, cmd, ghm_lists);

    // Step 5: the GHS and its bounds.
    const vq9::GhsAnswer answer = vq9::look_up_ghs(in, codes);
    vq9::set_ghs(ghs, std::string_view(answer.ghs.data(), strnlen(answer.ghs.data(), answer.ghs.size())));

    // Steps 6 to 8.
    const std::int64_t stay_length = in.info.stay_length;
    const bool died = in.facts.exit_mode == vq9::kExitModeDeath;
    ghs.short_stay = (stay_length < answer.low && !died) ? 1 : 0;
    if (stay_length > answer.high) {
        const std::int64_t beyond = stay_length - ghs.rea_days - answer.high;
        ghs.high_days = static_cast<std::int32_t>(std::clamp<std::int64_t>(beyond, 0, std::numeric_limits<std::int32_t>::max()));
    } else {
        ghs.high_days = 0;
    }
    ghs.act_group_type = 0;

    // Step 9: a stay of less than two days for a Z410/Z411 principal
    // diagnosis gets no GHS (the built-in copy skips it in variant 1).
    const bool one_day_rule = !variant_1 || in.build.one_day_z41_rule_in_variant_1;
    if (one_day_rule && in.facts.length_of_stay < 2 && vq9::main_dp_is_z410_or_z411(in.stay, in.res.main_rum))
        vq9::set_ghs(ghs, vq9::kNoGhs);

    // Step 10: no GHS, no counts (not in the built-in copy).
    if (in.build.zeroes_counts_without_ghs && vq9::ghs_is(ghs, vq9::kNoGhs)) clear_counts(ghs);
}

}  // namespace vq89
