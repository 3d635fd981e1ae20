// The GHS step: the tariff group of the GHM with its bounds, the fixed
// exceptions of this classification version and the values that depend on them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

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

// The text of a GHS that no GHS applies to.
inline constexpr std::string_view kNoGhs = "9999";
// The mode of exit of a stay that ended by the patient's death, as read.
inline constexpr std::int32_t kExitModeDeath = 9;

// Sets the GHS text to the first four characters of `four`.
inline void set_ghs(GhsOutcome& ghs, std::string_view four) {
    ghs.ghs = {};
    std::copy_n(four.data(), std::min(four.size(), ghs.ghs.size()), ghs.ghs.data());
}
// The GHS text, cut at a NUL as the C record would be.
inline std::string_view ghs_text(const GhsOutcome& ghs) {
    std::size_t n = 0;
    while (n < ghs.ghs.size() && ghs.ghs[n] != '\0') ++n;
    return std::string_view(ghs.ghs.data(), n);
}
inline bool ghs_is(const GhsOutcome& ghs, std::string_view four) { return ghs_text(ghs) == four; }
// True when the principal diagnosis of the main RUM begins with Z410 or Z411.
bool main_dp_is_z410_or_z411(const Stay& stay, std::int32_t main_rum);
// The text of the stay's diagnosis list: its six-character codes one after
// the other, cut at the NUL that ends the list.
std::string_view diag_list_text(const StayValues& info);
// Steps 1 and 2 of both versions' GHS step: the look-up key of the walk's
// GHM (90H02Z and 90H03Z by their texts) and the GHS record with its bounds.
GhsAnswer look_up_ghs(const GhsInputs& in, CodeLists& codes);

// The version-9 GHS step. Fills `ghs` (which grp has set to "9999" and
// zeros); may record the general code 3 through the GHS look-up.
void determine_ghs(const GhsInputs& in, CodeLists& codes, GhsOutcome& ghs);

}  // namespace vq9
