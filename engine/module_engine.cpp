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

namespace vq9 {

namespace {

// The three code lists, one after the other in both the result and grp_result.
constexpr std::size_t kListBytes = sizeof(grp_result) - offsetof(grp_result, rum_errors);
static_assert(offsetof(GroupOutcome, tree_codes) - offsetof(GroupOutcome, rum_errors) == sizeof(grp_result::rum_errors));
static_assert(offsetof(GroupOutcome, general_codes) - offsetof(GroupOutcome, tree_codes) == sizeof(grp_result::tree_codes));
static_assert(offsetof(grp_result, tree_codes) - offsetof(grp_result, rum_errors) == sizeof(grp_result::rum_errors));
static_assert(kListBytes == sizeof(grp_result::rum_errors) + sizeof(grp_result::tree_codes) + sizeof(grp_result::general_codes));

// Copies the characters of `from` and a NUL into a text field one longer.
template <std::size_t N, std::size_t M>
void put_text(char (&to)[M], const std::array<char, N>& from) {
    static_assert(M == N + 1);
    std::memcpy(to, from.data(), N);
    to[N] = '\0';
}

}  // namespace

void write_grp_result(const GroupOutcome& from, grp_result& to) {
    to.rum_count = from.rum_count;
    if (from.main_rum_set) to.main_rum = from.main_rum;
    if (from.classif_version_set) put_text(to.classif_version, from.classif_version);
    put_text(to.cmd, from.cmd);
    put_text(to.ghm, from.ghm);
    common::write_fixed(to.return_code, 3, static_cast<std::uint32_t>(std::max(from.return_code, 0)));
    to.return_code[3] = '\0';
    // The three lists follow each other in both records: one copy.
    std::memcpy(to.rum_errors, from.rum_errors.data(), kListBytes);
}

void write_ghs_result(const GhsOutcome& from, ghs_result& to) {
    // The text, its NUL and the padding bytes after it are zero but the text.
    std::memset(&to, 0, offsetof(ghs_result, high_days));
    put_text(to.ghs, from.ghs);
    to.high_days = from.high_days;
    to.short_stay = from.short_stay;
    to.act_count_1 = from.act_count_1;
    to.act_count_2 = from.act_count_2;
    to.act_count_3 = from.act_count_3;
    to.act_group_type = from.act_group_type;
    to.has_z7580 = from.has_z7580;
    to.entry_exit_zero = from.entry_exit_zero;
    to.unit_days_04 = from.unit_days_04;
    to.unit_days_05 = from.unit_days_05;
    to.unit_days_06 = from.unit_days_06;
    to.dialysis_acts = from.dialysis_acts;
    std::memcpy(to.units, from.units.data(), sizeof to.units);
}

void write_stay_info(const StayValues& from, stay_info& to) {
    to.age_years = from.age_years;
    to.age_days = from.age_days;
    to.stay_length = from.stay_length;
    to.diag_count = from.diag_count;
    to.diag_list = from.diag_list;
    to.act_count = from.act_count;
    to.act_list = from.act_list;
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
        drop_lists(grouping_);  // nobody would own them
    return *code;
}

}  // namespace vq9
