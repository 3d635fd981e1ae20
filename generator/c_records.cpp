#include "generator/c_records.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/fixed_field.h"

namespace korval {

namespace {

// Copies the text of a NUL-terminated C field into a fixed-width field of
// the result, NUL where the text is shorter. The fields are of two to five
// characters and a stay has some thirty of them: character by character,
// without a branch or a call.
template <std::size_t N, std::size_t M>
void copy_text(const char (&from)[M], std::array<char, N>& to) {
    static_assert(N <= M);
    bool ended = false;
    for (std::size_t k = 0; k < N; ++k) {
        ended = ended || from[k] == '\0';
        to[k] = ended ? '\0' : from[k];
    }
}

// The three code lists follow each other in both records: one copy.
constexpr std::size_t kListBytes = sizeof(grp_result::rum_errors) + sizeof(grp_result::tree_codes) +
                                   sizeof(grp_result::general_codes);
static_assert(offsetof(grp_result, tree_codes) == offsetof(grp_result, rum_errors) + sizeof(grp_result::rum_errors));
static_assert(offsetof(grp_result, general_codes) == offsetof(grp_result, tree_codes) + sizeof(grp_result::tree_codes));
static_assert(offsetof(vq9::GroupOutcome, tree_codes) ==
              offsetof(vq9::GroupOutcome, rum_errors) + sizeof(vq9::GroupOutcome::rum_errors));
static_assert(offsetof(vq9::GroupOutcome, general_codes) ==
              offsetof(vq9::GroupOutcome, tree_codes) + sizeof(vq9::GroupOutcome::tree_codes));
static_assert(sizeof(vq9::GroupOutcome::rum_errors) + sizeof(vq9::GroupOutcome::tree_codes) +
                  sizeof(vq9::GroupOutcome::general_codes) == kListBytes);

}  // namespace

void read_c_records(const grp_result& res, const stay_info& info, vq9::Grouping& out) {
    vq9::GroupOutcome& g = out.result;
    g.rum_count = res.rum_count;
    g.main_rum = res.main_rum;
    g.main_rum_set = true;
    copy_text(res.classif_version, g.classif_version);
    g.classif_version_set = res.classif_version[0] != '\0';
    copy_text(res.cmd, g.cmd);
    copy_text(res.ghm, g.ghm);
    std::array<char, sizeof res.return_code> rc{};
    copy_text(res.return_code, rc);
    g.return_code = common::leading_number(std::string_view(rc.data(), rc.size()));
    static_assert(sizeof g.rum_errors == sizeof res.rum_errors && sizeof g.tree_codes == sizeof res.tree_codes &&
                  sizeof g.general_codes == sizeof res.general_codes);
    std::memcpy(g.rum_errors.data(), res.rum_errors, kListBytes);

    vq9::StayValues& v = out.stay;
    v.age_years = info.age_years;
    v.age_days = info.age_days;
    v.stay_length = info.stay_length;
    v.diag_list = info.diag_list;
    v.diag_count = info.diag_count;
    v.act_list = info.act_list;
    v.act_count = info.act_count;
}

void read_c_records(const grp_result& res, const ghs_result& ghs, const stay_info& info, vq9::Grouping& out) {
    read_c_records(res, info, out);
    vq9::GhsOutcome& h = out.ghs;
    copy_text(ghs.ghs, h.ghs);
    h.high_days = ghs.high_days;
    h.short_stay = ghs.short_stay;
    h.act_count_1 = ghs.act_count_1;
    h.act_count_2 = ghs.act_count_2;
    h.act_count_3 = ghs.act_count_3;
    h.act_group_type = ghs.act_group_type;
    h.has_z7580 = ghs.has_z7580;
    h.entry_exit_zero = ghs.entry_exit_zero;
    h.dialysis_acts = ghs.dialysis_acts;
    h.unit_days_04 = ghs.unit_days_04;
    h.unit_days_05 = ghs.unit_days_05;
    h.unit_days_06 = ghs.unit_days_06;
    // The record holds an entry for each RUM the stay used and zeros beyond
    // them: the entries past the count are zeroed, not copied.
    const std::size_t used = static_cast<std::size_t>(std::clamp<std::int32_t>(res.rum_count, 0, vq9::kMaxRums));
    for (std::size_t i = 0; i < used; ++i) {
        h.units[i].igs_qualified = ghs.units[i].igs_qualified;
        copy_text(ghs.units[i].unit_type, h.units[i].unit_type);
        h.units[i].unit_days = ghs.units[i].unit_days;
    }
    static_assert(std::is_trivially_copyable_v<vq9::UnitEntry>);
    std::memset(static_cast<void*>(h.units.data() + used), 0, (h.units.size() - used) * sizeof(vq9::UnitEntry));
    h.rea_days = 0;
}

}  // namespace korval
