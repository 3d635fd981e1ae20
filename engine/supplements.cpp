// Placeholder: the stay supplements module is being written.
#include "engine/supplements.h"
namespace vq9 {
void count_act_supplements(const Stay&, std::string_view, std::string_view, ghs_result&) {}
void fill_unit_entries(const Stay&, ghs_result&) {}
}  // namespace vq9
