// The two ranges of diagnosis codes by first letter that the rules name. The
// chapters V to Y are the external causes of morbidity; U holds codes kept
// for special purposes. Neither may stand as a principal diagnosis, and the
// stay lists treat them apart.
#pragma once

#include <string_view>

#include "common/fixed_field.h"

namespace vq9 {

// How the first letter is compared: the checks take either case; the list of
// retained diagnoses compares it as written, so that a lower-case code, which
// the checks let through with a warning, is kept there.
enum class LetterCase : bool { either, as_written };

// True for a code whose first character is U to Y: the codes that are no
// illness of their own (refused as principal diagnosis, left out of the
// retained associated diagnoses).
constexpr bool is_u_to_y_code(std::string_view code, LetterCase letter_case = LetterCase::either) {
    const char first = common::char_at(code, 0);
    const char c = letter_case == LetterCase::either ? common::to_upper(first) : first;
    return c >= 'U' && c <= 'Y';
}

// True for a code whose first character, upper-cased, is V to Y: the external
// causes, which the stay's diagnosis list carries once each after the
// retained diagnoses.
constexpr bool is_external_cause_code(std::string_view code) {
    const char c = common::to_upper(common::char_at(code, 0));
    return c >= 'V' && c <= 'Y';
}

static_assert(is_u_to_y_code("U071") && is_u_to_y_code("y95") && !is_u_to_y_code("Z380"));
static_assert(!is_u_to_y_code("y95", LetterCase::as_written) && is_u_to_y_code("W19", LetterCase::as_written));
static_assert(!is_external_cause_code("U071") && is_external_cause_code("v01") &&
              !is_external_cause_code(""));

}  // namespace vq9
