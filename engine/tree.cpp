// Placeholder: the decision tree module is being written.
#include "engine/tree.h"
namespace vq9 {
void ghm_text(std::uint16_t, char out[4]) { out[0] = out[1] = out[2] = out[3] = ' '; }
void build_act_list(Stay&) {}
StayFacts derive_facts(const Stay&) { return {}; }
TreeOutcome walk_tree(const Stay&, const TableSet&, StayFacts&, bool, CodeLists&, grp_result&, std::int32_t&) { return {}; }
}  // namespace vq9
