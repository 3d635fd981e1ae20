// The GHS record of libvq89, 48 bytes, declared apart from the records of
// vq89.h: that header declares records of the same names as vq9.h, and the
// port includes vq9.h. layout89_check.cpp holds the two declarations to one
// layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvalp {

struct GhsRecord89 {
    char ghs[5];
    std::int32_t high_days;
    std::int32_t short_stay;
    std::int32_t rea_days;
    std::int32_t dialysis_acts;
    std::int32_t act_count_1;
    std::int32_t act_count_2;
    std::int32_t act_count_3;
    std::int32_t act_group_type;
    std::int32_t has_z7580;
    std::int32_t entry_exit_zero;
};
static_assert(sizeof(GhsRecord89) == 48);

}  // namespace korvalp
