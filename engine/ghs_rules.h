// Rules of the version-9 GHS step that the RSA writers apply too: each has
// its one statement here, and the engine and the generators call it.
#pragma once

#include <cstdint>
#include <string_view>

namespace vq9 {

// The mode of exit of a unit stay that ended by the patient's death.
inline constexpr std::string_view kExitByDeath = "9";

// The GHS of a stay grouped in 23Z02Z: "7957" when one of its units has the
// unit type code 08, else "7958" when a RUM text has the second type code 08,
// else "7956".
constexpr std::string_view ghs_of_23z02z(bool unit_of_type_08, bool second_type_08) {
    if (unit_of_type_08) return "7957";
    return second_type_08 ? "7958" : "7956";
}

// The days a unit stay counts in the unit-type day counts: its own days, and
// one more when the patient died there (exit mode 9).
constexpr std::int64_t counted_unit_days(std::int64_t days, std::string_view exit_mode) {
    return days + (exit_mode == kExitByDeath ? 1 : 0);
}

// True when a stay grouped in `cmd` (two characters) and `ghm` (the four
// after them) counts the days of its units of types 04, 05 and 06: major
// category 15 except 15Z05A.
constexpr bool counts_unit_type_days(std::string_view cmd, std::string_view ghm) {
    return cmd == "15" && ghm != "Z05A";
}

static_assert(ghs_of_23z02z(true, true) == "7957" && ghs_of_23z02z(false, true) == "7958" &&
              ghs_of_23z02z(false, false) == "7956");
static_assert(counted_unit_days(3, "9") == 4 && counted_unit_days(3, "8") == 3);
static_assert(counts_unit_type_days("15", "M01A") && !counts_unit_type_days("15", "Z05A") &&
              !counts_unit_type_days("14", "M01A"));

}  // namespace vq9
