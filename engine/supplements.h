// Stay supplements: dialysis and act counts, the act group type, and the
// per-unit entries of the GHS record.
#pragma once

#include <string_view>

#include "engine/stay.h"
#include "engine/result.h"

namespace vq9 {

// Fills dialysis_acts, act_count_1..3 and act_group_type from the retained
// acts; `cmd` is two characters, `ghm` four.
void count_act_supplements(const Stay& stay, std::string_view cmd, std::string_view ghm,
                           GhsOutcome& ghs);

// Fills units[i] for every RUM of the stay.
void fill_unit_entries(const Stay& stay, GhsOutcome& ghs);

}  // namespace vq9
