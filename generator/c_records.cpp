#include "generator/c_records.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/fixed_field.h"

namespace korval {

namespace {

// Copies the text of a NUL-terminated C field into a fixed-width field of
// the result, NUL where the text is shorter. The fields are of two to five
// characters and a stay has some thirty of them: a copy of known size, then
// a look for the NUL, no call that measures the text.
template <std::size_t N, std::size_t M>
void copy_text(const char (&from)[M], std::array<char, N>& to) {
    static_assert(N <= M);
    std::memcpy(to.data(), from, N);
    for (std::size_t k = 0; k < N; ++k) {
        if (to[k] == '\0') {
            std::memset(to.data() + k, 0, N - k);
            return;
        }
    }
}

}  // namespace

void read_c_records(const grp_result& res, const ghs_result& ghs, const stay_info& info, vq9::Grouping& out) {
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
    std::memcpy(g.rum_errors.data(), res.rum_errors, sizeof res.rum_errors);
    std::memcpy(g.tree_codes.data(), res.tree_codes, sizeof res.tree_codes);
    std::memcpy(g.general_codes.data(), res.general_codes, sizeof res.general_codes);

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

    vq9::StayValues& v = out.stay;
    v.age_years = info.age_years;
    v.age_days = info.age_days;
    v.stay_length = info.stay_length;
    v.diag_list = info.diag_list;
    v.diag_count = info.diag_count;
    v.act_list = info.act_list;
    v.act_count = info.act_count;
}

}  // namespace korval
