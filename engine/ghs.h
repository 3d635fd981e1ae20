// The GHS step: the tariff group of the GHM with its bounds, the fixed
// exceptions of this classification version and the values that depend on them.
#pragma once

#include <cstdint>

#include "engine/codes.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/tree.h"
#include "engine/result.h"
#include "engine/version_rules.h"

namespace vq9 {

struct GhsInputs {
    const Stay& stay;
    const TableSet& tables;
    const TreeOutcome& leaf;
    const StayFacts& facts;  // after the walk: the real length of stay
    const GroupOutcome& res;  // the GHM of the walk and the main RUM
    const StayValues& info;   // the stay's lists and length of stay
    std::int32_t variant;
    const BuildBehaviour& build;
};

// The version-9 GHS step. Fills `ghs` (which grp has set to "9999" and
// zeros); may record the general code 3 through the GHS look-up.
void determine_ghs(const GhsInputs& in, CodeLists& codes, GhsOutcome& ghs);

}  // namespace vq9
