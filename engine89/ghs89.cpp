// The GHS step of version 8.9. Its supplements come from fixed lists of act
// codes and GHMs written here, not from flags of the act table; its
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

namespace vq89 {

namespace {

using common::add_capped;
using common::field;
using common::leading_number;
using vq9::ActKind;
using vq9::GhsOutcome;
using vq9::Stay;

// The fixed lists. An item is in a list when its characters occur in the
// list text (the list search of the supplements).
namespace lists {
constexpr std::string_view kDialysisGhms = "11M05V*11M05W*24Z01Z*24M21Z";
constexpr std::string_view kRadiotherapyGhms =
    "17K03Z*17K04Z*17M05Z*24Z03Z*24Z04Z*24Z05Z*24Z06Z*24Z07Z*27Z02Z*27Z03Z";
constexpr std::string_view kIntensiveCareGhms =
    "05C02Z*05C03V*05C03W*05C04V*05C04W*05C05V*05C05W*05C06V*05C06W*05C07Z*05C09Z*04C01S*06C02Z*"
    "05M14Z*22Z02Z*22C02Z";

// The act lists of one act kind.
struct ActLists {
    std::string_view dialysis;
    std::string_view radiotherapy[3];
    std::string_view ventilation;
    std::string_view qualifying;
};
constexpr ActLists kCdam{
    .dialysis = "N122N123N163N164N185",
    .radiotherapy = {"C060C062C064C066C069C071",
                     "C022C023C025C026C028C029C032C033C035C036C038C039C041C042C044C045C047C048C050"
                     "C051C053C054",
                     "C021C024C027C030C031C034C037C040C043C046C049C052C067C096"},
    .ventilation = "D170D171",
    .qualifying = "D101D106D108D110D111D112D113D127D150D151D154D172",
};
constexpr ActLists kCcam{
    .dialysis = "JVJF0010JVJF0030JVJF0040JVJF0080",
    .radiotherapy = {"AANL0010AANL0020AZNL0010QZNL0010ZZNL0450ZZNL0460ZZNL0470",
                     "ZZNL0230ZZNL0240ZZNL0260ZZNL0300ZZNL0310ZZNL0320ZZNL0330ZZNL0340ZZNL0350ZZNL0390"
                     "ZZNL0400ZZNL0420ZZNL0430ZZNL0440",
                     "ZZNL0200ZZNL0210ZZNL0220ZZNL0250ZZNL0270ZZNL0280ZZNL0290ZZNL0360ZZNL0370ZZNL0380"
                     "ZZNL0410"},
    .ventilation = "GLLD015*",
    .qualifying = "ABQP001*DCJB001*DCJB002*DERP004*DERP005*DFNF001*DKMD001*DKMD002*EQCF001*EQLF002*"
                  "EQLF003*EQMF002*EQMF003*EQMP001*EQQP004*EQQP013*FEJF001*FEJF002*FELF003*FELF004*"
                  "FELF005*FELF012*GLJF001*GLJF002*GLLD001*GLLD003*GLLD004*GLLD007*GLLD008*GLLD009*"
                  "GLLD010*GLLD011*GLLD012*GLLP004*GLQP015*JVJB002*JVJF002*JVJF003*JVJF005*JVJF006*"
                  "JVJF007*",
};
constexpr const ActLists& of(ActKind kind) { return kind == ActKind::ccam ? kCcam : kCdam; }

// Characters of a RUM text's act code that the qualification compares:
// the CdAM code, the seven characters of the CCAM code.
constexpr std::size_t qualifying_code_length(ActKind kind) { return kind == ActKind::ccam ? 7 : 4; }
}  // namespace lists

bool in_list(std::string_view list, std::string_view item) {
    return common::list_search(list, item).has_value();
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

// Step 3: the dialysis and radiotherapy counts of the stay's act list.
void count_listed_acts(const vq9::GhsInputs& in, std::string_view ghm6, bool radiotherapy,
                       GhsOutcome& ghs) {
    const vq9::StayValues& info = in.info;
    if (info.act_list == nullptr || info.act_count <= 0) return;
    const auto code_length = static_cast<std::size_t>(std::max(in.stay.lgacte, 0));
    const std::size_t width = code_length + vq9::kActCountWidth;
    const std::string_view list(info.act_list, static_cast<std::size_t>(info.act_count) * width);
    const lists::ActLists& acts = lists::of(in.stay.kind);
    const bool dialysis = !in_list(lists::kDialysisGhms, ghm6);
    radiotherapy = radiotherapy && !in_list(lists::kRadiotherapyGhms, ghm6);
    std::int32_t* const radio_counts[3] = {&ghs.act_count_1, &ghs.act_count_2, &ghs.act_count_3};
    for (std::size_t at = 0; at + width <= list.size(); at += width) {
        const std::string_view code = list.substr(at, code_length);
        const std::int32_t count = leading_number(list.substr(at + code_length, vq9::kActCountWidth));
        if (dialysis && in_list(acts.dialysis, code)) ghs.dialysis_acts = add_capped(ghs.dialysis_acts, count);
        if (!radiotherapy) continue;
        for (int k = 0; k < 3; ++k)
            if (in_list(acts.radiotherapy[k], code)) *radio_counts[k] = add_capped(*radio_counts[k], count);
    }
}

// Step 4: the intensive-care days, each merged unit counted once.
std::int32_t intensive_care_days(const vq9::GhsInputs& in, std::string_view cmd, std::string_view ghm6) {
    if (category_without_intensive_care(cmd) || !is_intensive_care_ghm(ghm6)) return 0;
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

bool is_intensive_care_ghm(std::string_view ghm6) { return in_list(lists::kIntensiveCareGhms, ghm6); }

bool rum_qualifies(std::string_view text, std::int32_t age_years) {
    const vq9::TextLayout* format = vq9::format_of(vq9::kFormats89, text);
    if (format == nullptr) return false;
    const vq9::RumCounts counts = vq9::read_counts(*format, text);
    const std::int32_t igs = leading_number(field(text, format->igs));
    const bool patient_qualifies = age_years < kChildAge || igs >= kQualifyingIgs;
    const lists::ActLists& acts = lists::of(format->acts);
    const std::size_t code_length = lists::qualifying_code_length(format->acts);
    // Counts are two-digit fields, so the positions stay small; field()
    // reads nothing beyond the text.
    auto at = static_cast<std::size_t>(vq9::act_zone_start(*format, counts));
    std::int32_t ventilation = 0;
    for (std::int32_t k = 0; k < counts.acts; ++k, at += format->act_zone) {
        const std::string_view zone = field(text, at, format->act_zone);
        const std::string_view code = field(zone, 0, code_length);
        if (code.size() == code_length && in_list(acts.ventilation, code)) {
            const std::int32_t n = leading_number(field(zone, format->act_realisations));
            ventilation = add_capped(ventilation, n <= 0 ? 1 : n);
        }
        const bool qualifying_act = code.size() == code_length && in_list(acts.qualifying, code);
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
        ghs.has_z7580 = in_list(vq9::diag_list_text(in.info), "Z7580") ? 1 : 0;
    }
    count_listed_acts(in, ghm6, variant_1, ghs);
    if (variant_1) ghs.rea_days = intensive_care_days(in, cmd, ghm6);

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
