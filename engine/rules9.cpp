// The rules of classification version 9.
#include "engine/ghs.h"
#include "engine/rum.h"
#include "engine/version_rules.h"

namespace vq9 {

// Ties version 9's formats, record and conversion to its grouping steps, as constant data set
// before any code runs. convert_rum_into recognises kConversion9 and kRecord9 by address, so equal
// copies of them would convert correctly but miss the fixed-width path.
constinit const VersionRules kVersion9Rules{
    .formats = kFormats9,
    .record = kRecord9,
    .conversion = kConversion9,
    .return_code_width = 3,
    .checks_unit_types = true,
    .act_validity_as_one_code = false,
    .unit_type_warning_class = true,
    .single_day_marker = true,
    .act_list_of_text_zones = true,
    .before_main_rum = nullptr,
    .ghs_step = determine_ghs,
};

}  // namespace vq9
