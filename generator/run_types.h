// Types shared by the pieces of the stay-summary generator: the build
// configuration, the stay buffer entries and the run's counters.
#pragma once

#include <cstdint>
#include <string>

namespace korval {

// The two build configurations of the generator library.
enum class Config {
    current,  // generator version "991"
    second,   // generator version "992", version text argument, other geographic rules
};

// Format codes of an RSS record.
inline constexpr std::int16_t kFormatUnknown = 0;
inline constexpr std::int16_t kFormatCcam = 9;
inline constexpr std::int16_t kFormatCdam = 10;
inline constexpr std::int16_t kFormatBadLength = 59;

inline constexpr std::size_t kReadGroupingWidth = 15;

// One record of the stay buffer.
struct StayRum {
    std::string text;                 // the RUM text, grouping prefix removed
    std::int16_t format_code = 0;
    std::string read_grouping = std::string(kReadGroupingWidth, ' ');
    int unit_index = -1;              // entry of the unit table, -1 when absent
    bool type_replaced = false;       // the unit look-up rewrote the unit type code
};

// The counters of one run, shown in the execution report.
struct Counters {
    std::int32_t records_read = 0;
    std::int32_t rejected = 0;
    std::int32_t ccam_ungrouped = 0;
    std::int32_t cdam_ungrouped = 0;
    std::int32_t ccam_grouped = 0;
    std::int32_t cdam_grouped = 0;
    std::int32_t rsa_written = 0;
    std::int32_t dialysis_total = 0;
    std::int32_t identical_stays = 0;
    std::int32_t identical_rums = 0;
    std::int32_t cm90_stays = 0;
    std::int32_t cm90_rums = 0;
    std::int32_t inconsistent_stays = 0;
    std::int32_t inconsistent_rums = 0;
    std::int32_t ghm_different = 0;
    std::int32_t ghm_to_cm90 = 0;
    std::int32_t cm90_to_ghm = 0;
    std::int32_t cm90_group_different = 0;
    std::int32_t return_code_different = 0;
};

}  // namespace korval
