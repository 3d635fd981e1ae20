// Placeholder: the field checks module is being written.
#include "engine/checks.h"
namespace vq9 {
void check_stay(Stay&, CodeLists&, std::string_view) {}
}  // namespace vq9
