// The decision tree walk: from the stay facts and the looked-up rows to the
// major category, the GHM and the return code.
#pragma once

#include <cstdint>

#include "engine/codes.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/result.h"

namespace vq9 {

// Facts of the stay that the tests read, derived when the walk starts.
struct StayFacts {
    std::int32_t exit_mode = 0;
    std::int32_t exit_destination = 0;
    std::int32_t entry_mode = 0;
    std::int32_t first_destination = 0;
    std::int32_t position58 = ' ';
    std::int32_t sex = 0;
    std::int32_t weight = 0;
    std::int32_t sessions = 0;
    std::int32_t igs = 0;
    std::int32_t length_of_stay = 0;
    std::int32_t stay_kind = 0;
    std::int32_t age_years = 0;
    std::int32_t age_days = 0;
};

// The leaf of the walk, kept for the GHS step.
struct TreeOutcome {
    std::int32_t return_code = 0;
    std::int32_t cmd_number = 0;
    std::uint16_t ghm_number = 0;
};


// Builds retained_acts: valid acts, equal codes merged with the sum of their
// counts, blank codes left out.
void build_act_list(Stay& stay);

// The stay facts of the stay (uses unit_days and the ages).
StayFacts derive_facts(const Stay& stay);

// Walks the tree; writes cmd, ghm and return_code of `res`, records tree and
// general codes, publishes the stay IGS in `igs`. `single_day` is the marker
// of grp step 8. On return facts.length_of_stay holds the real length of stay.
TreeOutcome walk_tree(const Stay& stay, const TableSet& tables, StayFacts& facts,
                      bool single_day, CodeLists& codes, GroupOutcome& res, std::int32_t& igs);

}  // namespace vq9
