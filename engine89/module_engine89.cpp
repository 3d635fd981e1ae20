#include "engine89/module_engine89.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <tuple>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "engine89/rules89.h"

// The widths that the C interface states, tied to the engine's own.
static_assert(vq9::kRecord89.width == VQ89_RUM_RECORD_WIDTH);
static_assert(vq9::kMaxRums == VQ_MAX_RUMS);
static_assert(vq9::kRumAreaSize == sizeof(grp_result::rum_errors) / sizeof(int32_t));
static_assert(vq9::kTreeListSize == sizeof(grp_result::tree_codes) / sizeof(int32_t));
static_assert(vq9::kGeneralListSize == sizeof(grp_result::general_codes) / sizeof(int32_t));
static_assert(sizeof(grp_result::cmd) == std::tuple_size_v<decltype(vq9::GroupOutcome::cmd)> + 1);
static_assert(sizeof(grp_result::ghm) == std::tuple_size_v<decltype(vq9::GroupOutcome::ghm)> + 1);
static_assert(sizeof(grp_result::classif_version) ==
              std::tuple_size_v<decltype(vq9::GroupOutcome::classif_version)> + 1);
static_assert(sizeof(ghs_result::ghs) == std::tuple_size_v<decltype(vq9::GhsOutcome::ghs)> + 1);

namespace vq89 {

namespace {

// The return code's digits start at the third character of its field.
constexpr std::size_t kCodeOffset = 2;
static_assert(kCodeOffset + 2 + 1 == sizeof(grp_result::return_code));  // two digits and a NUL

// The three code lists, one after the other in both the result and grp_result.
constexpr std::size_t kListBytes = sizeof(grp_result) - offsetof(grp_result, rum_errors);
static_assert(offsetof(vq9::GroupOutcome, tree_codes) - offsetof(vq9::GroupOutcome, rum_errors) ==
              sizeof(grp_result::rum_errors));
static_assert(offsetof(vq9::GroupOutcome, general_codes) - offsetof(vq9::GroupOutcome, tree_codes) ==
              sizeof(grp_result::tree_codes));
static_assert(kListBytes == sizeof(grp_result::rum_errors) + sizeof(grp_result::tree_codes) +
                                sizeof(grp_result::general_codes));

}  // namespace

void write_grp_result(const vq9::GroupOutcome& from, grp_result& to) {
    to.rum_count = from.rum_count;
    if (from.main_rum_set) to.main_rum = from.main_rum;
    if (from.classif_version_set) vq9::put_text(to.classif_version, from.classif_version);
    vq9::put_text(to.cmd, from.cmd);
    vq9::put_text(to.ghm, from.ghm);
    // Two digits, cut to them like every number of a record; the first two
    // characters of the field are left as they are.
    common::write_fixed(to.return_code + kCodeOffset, 2, static_cast<std::uint32_t>(std::max(from.return_code, 0)));
    to.return_code[kCodeOffset + 2] = '\0';
    std::memcpy(to.rum_errors, from.rum_errors.data(), kListBytes);
}

void write_ghs_result(const vq9::GhsOutcome& from, ghs_result& to) {
    // The text, its NUL and the padding bytes after it are zero but the text.
    std::memset(&to, 0, offsetof(ghs_result, high_days));
    vq9::put_text(to.ghs, from.ghs);
    to.high_days = from.high_days;
    to.short_stay = from.short_stay;
    to.rea_days = from.rea_days;
    to.dialysis_acts = from.dialysis_acts;
    to.act_count_1 = from.act_count_1;
    to.act_count_2 = from.act_count_2;
    to.act_count_3 = from.act_count_3;
    to.act_group_type = from.act_group_type;
    to.has_z7580 = from.has_z7580;
    to.entry_exit_zero = from.entry_exit_zero;
}

ModuleEngine::ModuleEngine(const vq9::BuildBehaviour& build, vq9::Published where)
    : published_(where), engine_(kVersion89Rules, build, where) {}

ModuleEngine::ModuleEngine(const vq9::BuildBehaviour& build)
    : own_(std::in_place),
      published_{&own_->rumin[0][0], &own_->lgacte, &own_->igs},
      engine_(kVersion89Rules, build, published_) {}

std::int32_t ModuleEngine::group(const grp_input& in, grp_result* res, ghs_result* ghs,
                                 stay_info* info) noexcept {
    const std::optional<std::int32_t> code = vq9::group_entry(
        engine_, grouping_, in.rum, in.rum_count,
        std::string_view(in.table_dir, strnlen(in.table_dir, sizeof in.table_dir)), in.variant);
    if (!code) return 0;
    if (res != nullptr) write_grp_result(grouping_.result, *res);
    if (ghs != nullptr) write_ghs_result(grouping_.ghs, *ghs);
    if (info != nullptr)
        vq9::write_stay_info(grouping_.stay, *info);
    else
        engine_.drop_lists(grouping_);
    return *code;
}

}  // namespace vq89
