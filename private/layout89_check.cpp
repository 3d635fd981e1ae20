// Holds the port's view of libvq89's records to the engine's own header:
// the GHS record field by field, and the records shared with libvq9 by size
// and by the place of the two-digit return code.
#include "engine89/vq89.h"
#include "private/ghs_record89.h"

namespace korvalp {

#define SAME_PLACE(field) static_assert(offsetof(GhsRecord89, field) == offsetof(ghs_result, field))
static_assert(sizeof(GhsRecord89) == sizeof(ghs_result));
SAME_PLACE(ghs);
SAME_PLACE(high_days);
SAME_PLACE(short_stay);
SAME_PLACE(rea_days);
SAME_PLACE(dialysis_acts);
SAME_PLACE(act_count_1);
SAME_PLACE(act_count_2);
SAME_PLACE(act_count_3);
SAME_PLACE(act_group_type);
SAME_PLACE(has_z7580);
SAME_PLACE(entry_exit_zero);
#undef SAME_PLACE

// The same sizes as libvq9's records, which the port passes to both engines.
static_assert(sizeof(grp_input) == 720 && sizeof(grp_result) == 524 && sizeof(stay_info) == 40);
static_assert(offsetof(grp_result, return_code) == 19 && offsetof(grp_result, rum_errors) == 24);

}  // namespace korvalp
