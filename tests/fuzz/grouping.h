// grp calls of libvq9 and the checks that every result must pass whatever
// the input: texts NUL-terminated, the return code written as the value
// returned, the RUM count capped, lists as long as their counts say, the
// lists handed back by free_ptr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/vq9.h"

namespace fuzz {

// What one grp call gave, for comparing two calls on the same stay.
struct Outcome {
    int32_t returned = 0;
    grp_result res{};
    ghs_result ghs{};
    int32_t age_years = 0, age_days = 0, stay_length = 0;
    std::string diags, acts;
};
// True when the fields the call writes on every path are the same (padding
// and the fields a failure leaves as they were are not compared).
bool same_outcome(const Outcome& a, const Outcome& b);

// One grp call on `rums` (at most 25 texts are passed; `rum_count` may say
// more, up to 30, to reach the cap) with the tables of `table_dir` (ending
// with '/'), then the checks of check_grouping and free_ptr.
Outcome group_and_check(const std::vector<std::string>& rums, int32_t rum_count,
                        const std::string& table_dir, int32_t variant);

// The contract of one grp call seen from outside.
void check_grouping(int32_t returned, int32_t rum_count, const grp_result& res,
                    const ghs_result& ghs, const stay_info& info);

}  // namespace fuzz
