// Placeholder: the GHS step module is being written.
#include "engine/ghs.h"
namespace vq9 {
void determine_ghs(const GhsInputs&, CodeLists&, ghs_result&) {}
}  // namespace vq9
