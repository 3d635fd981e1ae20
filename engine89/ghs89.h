// The GHS step of version 8.9: the GHS and its bounds as in version 9, the
// supplements from fixed lists of act codes and GHMs, the intensive-care days
// from a qualification rule on the RUM texts.
#pragma once

#include <string_view>

#include "engine/codes.h"
#include "engine/ghs.h"
#include "engine/result.h"

namespace vq89 {

// Fills `ghs` (which grp has set to "9999" and zeros): variant 1 every field,
// any other variant the dialysis count, the GHS and its bounds.
void determine_ghs89(const vq9::GhsInputs& in, vq9::CodeLists& codes, vq9::GhsOutcome& ghs);

// Whether one RUM text (format "007" or "008") qualifies the stay for the
// intensive-care supplement: its acts (ventilation realisations above 2, or
// one qualifying act) with an age below 16 or an IGS score of 15 or more. The
// GHM test (an intensive-care GHM outside CMD 15, 24, 26, 27) is the
// caller's. Reads nothing beyond the text.
bool rum_qualifies(std::string_view text, std::int32_t age_years);

// True when `ghm6` (the category and the four characters) is an
// intensive-care GHM of the fixed list.
bool is_intensive_care_ghm(std::string_view ghm6);

}  // namespace vq89
