#include "engine89/rules89.h"

#include "engine/rum.h"
#include "engine89/ghs89.h"
#include "engine89/merge.h"

namespace vq89 {

// What version 8.9 decides otherwise than version 9: its formats and
// 91-character record, two-digit return codes, no unit type codes (so no
// checks 20 to 22, no class of their warnings, no single-day marker), one
// code 74 for a CCAM act outside its validity, the retained acts as act list,
// the merging of units before the main RUM and its own GHS step.
constinit const vq9::VersionRules kVersion89Rules{
    .formats = vq9::kFormats89,
    .record = vq9::kRecord89,
    .conversion = vq9::kConversion89,
    .return_code_width = 2,
    .checks_unit_types = false,
    .act_validity_as_one_code = true,
    .unit_type_warning_class = false,
    .single_day_marker = false,
    .act_list_of_text_zones = false,
    .before_main_rum = merge_units,
    .ghs_step = determine_ghs89,
};

}  // namespace vq89
