// The field checks of every RUM of a stay, each fault recorded as a numbered
// RUM-level code. Codes below 60 block the classification; the others are
// warnings.
#pragma once

#include <string_view>

#include "engine/codes.h"
#include "engine/stay.h"

namespace vq9 {

// Runs every check on every RUM in order and records the codes; computes the
// ages into stay.age_years and stay.age_days. `today` is YYYYMMDD. The stay's
// arrays, the unit day numbers included, are those of build_stay_arrays.
void check_stay(Stay& stay, CodeLists& codes, std::string_view today);

}  // namespace vq9
