// The GHS step: the tariff group of the GHM with its bounds, the fixed
// exceptions of this classification version and the values that depend on them.
#pragma once

#include <cstdint>

#include "engine/codes.h"
#include "engine/engine_build.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/tree.h"
#include "engine/vq9.h"

namespace vq9 {

struct GhsInputs {
    const Stay& stay;
    const TableSet& tables;
    const TreeOutcome& leaf;
    const StayFacts& facts;  // after the walk: the real length of stay
    const grp_result& res;
    const stay_info& info;
    std::int32_t variant;
    EngineBuild build;
};

// Fills `ghs` (which grp has set to "9999" and zeros); may record the general
// code 3 through the GHS look-up.
void determine_ghs(const GhsInputs& in, CodeLists& codes, ghs_result& ghs);

}  // namespace vq9
