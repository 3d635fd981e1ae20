#include "engine/module_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <tuple>
#include <type_traits>

#include "common/fixed_field.h"
#include "engine/rum_layout.h"

// The widths that the C interface states, tied to the engine's own.
static_assert(vq9::kRecord9.width == VQ9_RUM_RECORD_WIDTH);
static_assert(vq9::kMaxRums == VQ_MAX_RUMS);
static_assert(vq9::kRumAreaSize == sizeof(grp_result::rum_errors) / sizeof(int32_t));
static_assert(vq9::kTreeListSize == sizeof(grp_result::tree_codes) / sizeof(int32_t));
static_assert(vq9::kGeneralListSize == sizeof(grp_result::general_codes) / sizeof(int32_t));
static_assert(sizeof(grp_result::cmd) == std::tuple_size_v<decltype(vq9::GroupOutcome::cmd)> + 1);
static_assert(sizeof(grp_result::ghm) == std::tuple_size_v<decltype(vq9::GroupOutcome::ghm)> + 1);
static_assert(sizeof(grp_result::classif_version) ==
              std::tuple_size_v<decltype(vq9::GroupOutcome::classif_version)> + 1);
static_assert(sizeof(ghs_result::ghs) == std::tuple_size_v<decltype(vq9::GhsOutcome::ghs)> + 1);
static_assert(sizeof(ghs_result::units) / sizeof(ghs_unit) == std::tuple_size_v<decltype(vq9::GhsOutcome::units)>);
// A unit entry has the layout of ghs_unit, the two zero bytes after the type
// code included, so that the entries are copied whole.
static_assert(sizeof(vq9::UnitEntry) == sizeof(ghs_unit));
static_assert(offsetof(vq9::UnitEntry, igs_qualified) == offsetof(ghs_unit, igs_qualified));
static_assert(offsetof(vq9::UnitEntry, unit_type) == offsetof(ghs_unit, unit_type));
static_assert(offsetof(vq9::UnitEntry, after_type) == offsetof(ghs_unit, unit_type) + 2);
static_assert(offsetof(vq9::UnitEntry, unit_days) == offsetof(ghs_unit, unit_days));
static_assert(std::is_trivially_copyable_v<vq9::UnitEntry>);
// The result of the GHS step has the layout of ghs_result up to the end of
// the unit entries, so that it is written out in one copy.
static_assert(std::is_trivially_copyable_v<vq9::GhsOutcome>);
static_assert(offsetof(vq9::GhsOutcome, ghs) == offsetof(ghs_result, ghs));
static_assert(offsetof(vq9::GhsOutcome, after_ghs) == sizeof(vq9::GhsOutcome::ghs));
static_assert(offsetof(vq9::GhsOutcome, high_days) == offsetof(ghs_result, high_days));
static_assert(offsetof(vq9::GhsOutcome, short_stay) == offsetof(ghs_result, short_stay));
static_assert(offsetof(vq9::GhsOutcome, act_count_1) == offsetof(ghs_result, act_count_1));
static_assert(offsetof(vq9::GhsOutcome, act_count_2) == offsetof(ghs_result, act_count_2));
static_assert(offsetof(vq9::GhsOutcome, act_count_3) == offsetof(ghs_result, act_count_3));
static_assert(offsetof(vq9::GhsOutcome, act_group_type) == offsetof(ghs_result, act_group_type));
static_assert(offsetof(vq9::GhsOutcome, has_z7580) == offsetof(ghs_result, has_z7580));
static_assert(offsetof(vq9::GhsOutcome, entry_exit_zero) == offsetof(ghs_result, entry_exit_zero));
static_assert(offsetof(vq9::GhsOutcome, unit_days_04) == offsetof(ghs_result, unit_days_04));
static_assert(offsetof(vq9::GhsOutcome, unit_days_05) == offsetof(ghs_result, unit_days_05));
static_assert(offsetof(vq9::GhsOutcome, unit_days_06) == offsetof(ghs_result, unit_days_06));
static_assert(offsetof(vq9::GhsOutcome, dialysis_acts) == offsetof(ghs_result, dialysis_acts));
static_assert(offsetof(vq9::GhsOutcome, units) == offsetof(ghs_result, units));
static_assert(offsetof(vq9::GhsOutcome, units) + sizeof(ghs_result::units) == sizeof(ghs_result));
static_assert(sizeof(vq9::GhsOutcome) >= sizeof(ghs_result));

namespace vq9 {

namespace {

// The three code lists, one after the other in both the result and grp_result.
constexpr std::size_t kListBytes = sizeof(grp_result) - offsetof(grp_result, rum_errors);
static_assert(offsetof(GroupOutcome, tree_codes) - offsetof(GroupOutcome, rum_errors) == sizeof(grp_result::rum_errors));
static_assert(offsetof(GroupOutcome, general_codes) - offsetof(GroupOutcome, tree_codes) == sizeof(grp_result::tree_codes));
static_assert(offsetof(grp_result, tree_codes) - offsetof(grp_result, rum_errors) == sizeof(grp_result::rum_errors));
static_assert(kListBytes == sizeof(grp_result::rum_errors) + sizeof(grp_result::tree_codes) + sizeof(grp_result::general_codes));

}  // namespace

void write_grp_result(const GroupOutcome& from, grp_result& to) {
    to.rum_count = from.rum_count;
    if (from.main_rum_set) to.main_rum = from.main_rum;
    if (from.classif_version_set) put_text(to.classif_version, from.classif_version);
    put_text(to.cmd, from.cmd);
    put_text(to.ghm, from.ghm);
    const auto code = static_cast<std::uint32_t>(std::max(from.return_code, 0));
    if (code <= 999) {  // every code the engine records: its three digits at once
        to.return_code[0] = static_cast<char>('0' + code / 100u);
        to.return_code[1] = static_cast<char>('0' + code / 10u % 10u);
        to.return_code[2] = static_cast<char>('0' + code % 10u);
    } else {
        common::write_fixed(to.return_code, 3, code);
    }
    to.return_code[3] = '\0';
    // The three lists follow each other in both records: one copy.
    std::memcpy(to.rum_errors, from.rum_errors.data(), kListBytes);
}

void write_ghs_result(const GhsOutcome& from, ghs_result& to) {
    // The result has the record's layout: one copy, the text's NUL and the
    // padding after it included (after_ghs is zero).
    std::memcpy(static_cast<void*>(&to), &from, sizeof to);
    to.ghs[4] = '\0';
}

std::int32_t ModuleEngine::group(const grp_input& in, grp_result* res, ghs_result* ghs,
                                 stay_info* info) noexcept {
    const std::optional<std::int32_t> code =
        group_entry(engine_, grouping_, in.rum, in.rum_count,
                    std::string_view(in.table_dir, strnlen(in.table_dir, sizeof in.table_dir)), in.variant);
    if (!code) return 0;
    // The contract asks for valid records; a caller that breaks it gets those
    // results dropped rather than a crash.
    if (res != nullptr) write_grp_result(grouping_.result, *res);
    if (ghs != nullptr) write_ghs_result(grouping_.ghs, *ghs);
    if (info != nullptr)
        write_stay_info(grouping_.stay, *info);
    else
        engine_.drop_lists(grouping_);  // nobody would own them
    return *code;
}

}  // namespace vq9
