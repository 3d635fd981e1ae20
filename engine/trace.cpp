/*
 * Copies raised codes and the stay's state into the trace's own strings and vectors, so that
 * reading them later does not need the stay.
 */
#include "engine/trace.h"

#include "engine/stay.h"

namespace vq9 {

void note_check(Trace& trace, RaisedCode code, std::string_view value) {
    // Overwrites any text the caller left in the code, and must come before the move.
    code.value.assign(value);
    trace.checks.push_back(std::move(code));
}

void note_stay(Trace& trace, const Stay& stay, const StayFacts& facts, bool single_day) {
    trace.main_rum = stay.main_rum;
    trace.unit_days.assign(stay.unit_days.begin(), stay.unit_days.end());
    trace.operated.assign(stay.operated.begin(), stay.operated.end());
    // Lists are replaced here, whereas checks accumulate until Trace::clear().
    trace.retained_diags.clear();
    for (const std::int32_t d : stay.retained_diags)
        if (d >= 0 && static_cast<std::size_t>(d) < stay.diag_count())
            trace.retained_diags.emplace_back(stay.diag(static_cast<std::size_t>(d)));
    trace.retained_acts.clear();
    for (const std::int32_t a : stay.retained_acts) {
        // Out-of-range indexes are skipped, so ranks can differ from those in the stay's list.
        if (a < 0 || static_cast<std::size_t>(a) >= stay.act_count()) continue;
        const auto au = static_cast<std::size_t>(a);
        trace.retained_acts.push_back(std::string(stay.act(au)) + std::string(stay.act_count_text(au)));
    }
    trace.facts_set = true;
    trace.facts = facts;
    trace.single_day = single_day;
}

}  // namespace vq9
