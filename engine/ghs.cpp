// The GHS step: the tariff group of the GHM and its length-of-stay bounds from
// the GHS table, the fixed exceptions of this classification version, and the
// values derived from the bounds and from the units passed through.
#include "engine/ghs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/ghs_rules.h"
#include "engine/supplements.h"
#include "engine/trace.h"

namespace vq9 {

namespace {

using common::add_capped;
using common::field;

// GHM numbers of the two replacements of the error GHM 90C01Z by the walk.
constexpr std::uint16_t kGhmH02Z = 1028;
constexpr std::uint16_t kGhmH03Z = 1038;
constexpr int kErrorCmd = 90;

// The fixed GHS of long stays in 27Z03Z and its high bound, which differs
// between the two variants of the step.
constexpr std::int32_t kLongTransplantStay = 12;
constexpr std::int32_t kLongTransplantHighVariant1 = 53;
constexpr std::int32_t kLongTransplantHighOther = 999;

// The number of RUMs whose internal record the stay holds.
int rums_held(const Stay& stay) {
    return std::min(stay.rum_count, static_cast<int>(stay.records.size()));
}

// The GHS of a stay grouped in 23Z02Z: by the unit type codes of its
// internal records first, then by the second type codes of its RUM texts.
std::string_view ghs_23z02z_of(const Stay& stay) {
    const int n = rums_held(stay);
    bool type_08 = false;
    for (int i = 0; i < n && !type_08; ++i) type_08 = field(stay.record(i), stay.rec().unit_type) == "08";
    bool second_08 = false;
    const int texts = std::min(n, static_cast<int>(stay.texts.size()));
    const Field second_type = stay.format != nullptr ? stay.format->second_type : kAbsent;
    for (int i = 0; i < texts && !second_08; ++i)
        second_08 = field(stay.texts[static_cast<std::size_t>(i)], second_type) == "08";
    return ghs_of_23z02z(type_08, second_08);
}

// Clears the integer fields from high_days to dialysis_acts.
void clear_counts(GhsOutcome& ghs) {
    ghs.high_days = 0;
    ghs.short_stay = 0;
    ghs.act_count_1 = 0;
    ghs.act_count_2 = 0;
    ghs.act_count_3 = 0;
    ghs.act_group_type = 0;
    ghs.has_z7580 = 0;
    ghs.entry_exit_zero = 0;
    ghs.unit_days_04 = 0;
    ghs.unit_days_05 = 0;
    ghs.unit_days_06 = 0;
    ghs.dialysis_acts = 0;
}

void clear_units(GhsOutcome& ghs) {
    ghs.units = {};
    ghs.units_filled = 0;
}

// Notes in the trace that a fixed rule set the GHS (and the bounds the
// step goes on with). Out of line: the rules apply to few stays.
[[gnu::noinline]] void note_rule(Trace* trace, GhsRule rule, const GhsAnswer& bounds) {
    if (trace == nullptr) return;
    trace->ghs.rule = rule;
    trace->ghs.rules_applied |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(rule));
    trace->ghs.low = bounds.low;
    trace->ghs.high = bounds.high;
}

// Notes the look-up key and the record found.
[[gnu::noinline]] void note_look_up(Trace& trace, int key_cmd, std::uint16_t key_ghm, const GhsAnswer& answer) {
    GhsTrace& t = trace.ghs;
    t.ran = true;
    t.key_cmd = key_cmd;
    t.key_ghm = key_ghm;
    std::copy_n(answer.ghs.data(), t.table_ghs.size(), t.table_ghs.data());
    t.table_low = t.low = answer.low;
    t.table_high = t.high = answer.high;
}

// Days in units of type 04, 05 and 06 of a stay grouped in CMD 15; a type
// that had a unit counts at least one day.
void fill_unit_days(const Stay& stay, GhsOutcome& ghs) {
    std::int32_t* const days[3] = {&ghs.unit_days_04, &ghs.unit_days_05, &ghs.unit_days_06};
    bool seen[3] = {false, false, false};
    const int n = rums_held(stay);
    for (int i = 0; i < n; ++i) {
        const std::string_view type = field(stay.record(i), stay.rec().unit_type);
        int k = -1;
        if (type == "04") k = 0;
        if (type == "05") k = 1;
        if (type == "06") k = 2;
        if (k < 0) continue;
        const auto r = static_cast<std::size_t>(i);
        const std::int32_t own = r < stay.unit_days.size() ? std::max(stay.unit_days[r], 0) : 0;
        const std::int64_t d = counted_unit_days(own, field(stay.record(i), stay.rec().exit_mode));
        *days[k] = add_capped(*days[k], d);
        seen[k] = true;
    }
    for (int k = 0; k < 3; ++k)
        if (seen[k] && *days[k] == 0) *days[k] = 1;
}

// Whether the unit entries are filled before the one-day Z410/Z411 rule, for
// every stay, rather than only for stays that keep a GHS.
bool units_filled_early(UnitEntries when, std::int32_t variant) {
    switch (when) {
        case UnitEntries::always: return true;
        case UnitEntries::only_with_ghs: return false;
        case UnitEntries::always_in_variant_1: return variant == 1;
    }
    return true;
}

}  // namespace

bool main_dp_is_z410_or_z411(const Stay& stay, std::int32_t main_rum) {
    if (main_rum < 0 || main_rum >= rums_held(stay)) return false;
    const std::string_view dp4 = field(field(stay.record(main_rum), stay.rec().dp), 0, 4);
    return dp4 == "Z410" || dp4 == "Z411";
}

std::string_view diag_list_text(const StayValues& info) {
    if (info.diag_list == nullptr || info.diag_count <= 0) return {};
    const std::size_t length = static_cast<std::size_t>(info.diag_count) * kDiagWidth;
    return std::string_view(info.diag_list, strnlen(info.diag_list, length));
}

GhsAnswer look_up_ghs(const GhsInputs& in, CodeLists& codes) {
    const std::string_view cmd(in.res.cmd.data(), in.res.cmd.size());
    const std::string_view ghm(in.res.ghm.data(), in.res.ghm.size());
    // The walk replaces 90C01Z by 90H02Z or 90H03Z in the texts only, so the
    // key follows the texts there.
    int key_cmd = in.leaf.cmd_number;
    std::uint16_t key_ghm = in.leaf.ghm_number;
    if (cmd[0] != '9' || cmd[1] != '0') {
        // Only a GHM of category 90 can have been replaced.
    } else if (ghm == "H02Z") {
        key_cmd = kErrorCmd;
        key_ghm = kGhmH02Z;
    } else if (ghm == "H03Z") {
        key_cmd = kErrorCmd;
        key_ghm = kGhmH03Z;
    }
    GhsAnswer answer = in.tables.find_ghs_record(key_cmd, key_ghm, codes);
    if (in.stay.trace != nullptr) [[unlikely]]
        note_look_up(*in.stay.trace, key_cmd, key_ghm, answer);
    return answer;
}

void determine_ghs(const GhsInputs& in, CodeLists& codes, GhsOutcome& ghs) {
    const std::string_view cmd(in.res.cmd.data(), in.res.cmd.size());
    const std::string_view ghm(in.res.ghm.data(), in.res.ghm.size());

    // Steps 1 and 2: the look-up key and the GHS record.
    GhsAnswer answer = look_up_ghs(in, codes);
    // The answer's text is four characters and a NUL (four digits, or
    // "9999"): its four characters copied at once, as set_ghs copies them.
    static_assert(sizeof answer.ghs == sizeof ghs.ghs + 1);
    std::memcpy(ghs.ghs.data(), answer.ghs.data(), ghs.ghs.size());
    Trace* const trace = in.stay.trace;

    // Steps 3 and 4: the fixed exceptions.
    const std::int32_t length_of_stay = in.facts.length_of_stay;
    if (cmd == "23" && ghm == "Z02Z") {
        set_ghs(ghs, ghs_23z02z_of(in.stay));
        note_rule(trace, GhsRule::unit_type_23z02z, answer);
    }
    if (cmd == "27" && ghm == "Z03Z" && length_of_stay >= kLongTransplantStay) {
        set_ghs(ghs, "9052");
        answer.low = 0;
        answer.high = in.variant == 1 ? kLongTransplantHighVariant1 : kLongTransplantHighOther;
        note_rule(trace, GhsRule::long_27z03z, answer);
    }

    // Step 5, where this build runs it before the one-day rule.
    const bool early = units_filled_early(in.build.unit_entries, in.variant);
    if (early) fill_unit_entries(in.stay, ghs);

    // Step 6.
    if (length_of_stay < 2 && main_dp_is_z410_or_z411(in.stay, in.res.main_rum)) {
        set_ghs(ghs, kNoGhs);
        note_rule(trace, GhsRule::one_day_z41, answer);
    }

    // Step 7: no GHS, no supplements.
    if (ghs_is(ghs, kNoGhs)) {
        clear_counts(ghs);
        if (!early) clear_units(ghs);
        return;
    }
    if (!early) fill_unit_entries(in.stay, ghs);

    // Steps 8 to 11.
    ghs.entry_exit_zero = (in.facts.entry_mode == 0 && in.facts.exit_mode == 0) ? 1 : 0;
    // The code anywhere in the list's text: its first occurrence is enough.
    ghs.has_z7580 = diag_list_text(in.info).find("Z7580") != std::string_view::npos ? 1 : 0;
    const bool died = in.facts.exit_mode == kExitModeDeath;
    const std::int32_t stay_length = in.info.stay_length;
    ghs.short_stay = (stay_length < answer.low && !died) ? 1 : 0;
    const std::int64_t counted = static_cast<std::int64_t>(stay_length) + (died ? 1 : 0);
    ghs.high_days = counted > answer.high ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                                counted - answer.high, std::numeric_limits<std::int32_t>::max()))
                                          : 0;

    // Step 12.
    if (counts_unit_type_days(cmd, ghm)) fill_unit_days(in.stay, ghs);

    // Step 13.
    count_act_supplements(in.stay, cmd, ghm, ghs);
}

}  // namespace vq9
