// Placeholder: the stay assembly module is being written.
#include "engine/stay.h"
namespace vq9 {
int Stay::rum_of_act(std::size_t) const { return 0; }
void Stay::release() { *this = Stay{}; }
void build_stay_arrays(Stay&) {}
void look_up_codes(Stay&, const TableSet&) {}
int choose_main_rum(Stay&) { return 0; }
void build_retained_diags(Stay&, int) {}
void fill_stay_info(const Stay&, std::int32_t, stay_info&) {}
}  // namespace vq9
