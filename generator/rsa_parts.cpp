#include "generator/rsa_parts.h"

#include "generator/side_files.h"

namespace korval::rsa_parts {

using common::field;
namespace rsa = rsa_head;

std::string_view list_entries(const char* list, std::int32_t count, std::size_t width) {
    if (list == nullptr || count <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(count) * width;
    const void* const nul = std::memchr(list, '\0', want);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - list) : want;
    return {list, n - n % width};
}

void put_ages(char* r, const vq9::StayValues& info) {
    if (info.age_days != 0) {
        put_digits<rsa::kAgeDays>(r, info.age_days);
    } else if (info.age_years != 0) {
        put_digits<rsa::kAgeYears>(r, info.age_years);
    } else {
        put<rsa::kAgeDays>(r, "000");
    }
}

namespace {
// Two diagnosis codes compared: codes of the usual width by a comparison of
// that known width, which needs no call.
inline bool same_diagnosis(std::string_view a, std::string_view b) {
    if (a.size() == vq9::kDiagWidth && b.size() == vq9::kDiagWidth)
        return std::memcmp(a.data(), b.data(), vq9::kDiagWidth) == 0;
    return a == b;
}
}  // namespace

void put_diagnosis_role(char* unit_summary, std::string_view own_dp, std::string_view dp, std::string_view dr,
                        std::string_view das) {
    if (same_diagnosis(own_dp, dp)) {
        put<rsa_body::kUnitRole>(unit_summary, "DP");
    } else if (same_diagnosis(own_dp, dr)) {
        put<rsa_body::kUnitRole>(unit_summary, "DR");
    } else {
        for (std::size_t k = 0; k * vq9::kDiagWidth < das.size(); ++k) {
            if (same_diagnosis(das.substr(k * vq9::kDiagWidth, vq9::kDiagWidth), own_dp)) {
                put_digits<rsa_body::kUnitRole>(unit_summary, static_cast<std::int64_t>(k + 1));
                return;
            }
        }
    }
}

void put_ghs_counts(char* r, const vq9::GhsOutcome& ghs) {
    put_digits<rsa_body::kHighDays>(r, ghs.high_days);
    put_digits<rsa_body::kShortStay>(r, ghs.short_stay);
    put_digits<rsa_body::kDialysis>(r, ghs.dialysis_acts);
    put_digits<rsa_body::kActCount1>(r, ghs.act_count_1);
    put_digits<rsa_body::kActCount2>(r, ghs.act_count_2);
    put_digits<rsa_body::kActCount3>(r, ghs.act_count_3);
    put_digits<rsa_body::kActGroupType>(r, ghs.act_group_type);
}

char stay_mark(const vq9::GhsOutcome& ghs) {
    if (ghs.has_z7580 == 1) return 'A';
    if (ghs.entry_exit_zero == 1) return 'B';
    return ' ';
}

namespace {
// Field F of an RSA record, which holds it whole: the field is of its full
// width, so that comparisons are of a width known at compile time.
template <Field F>
std::string_view at(const char* r) {
    return {r + F.pos, F.len};
}
}  // namespace

bool compare_groupings(const char* r, std::string_view cmd, std::int64_t rum_count, Counters& counters) {
    const std::string_view read_cmd = at<rsa::kReadCmd>(r);
    const bool new_cm90 = cmd == "90";
    if (at<rsa::kReadGhm>(r) != at<rsa::kGhm>(r)) {
        const bool read_cm90 = read_cmd == "90";
        if (!read_cm90 && !new_cm90) common::add_capped_to(counters.ghm_different, 1);
        else if (read_cm90 && new_cm90) common::add_capped_to(counters.cm90_group_different, 1);
        else if (read_cm90) common::add_capped_to(counters.cm90_to_ghm, 1);
        else common::add_capped_to(counters.ghm_to_cm90, 1);
        return !common::is_blank(at<rsa::kReadAll>(r));
    }
    common::add_capped_to(counters.identical_stays, 1);
    common::add_capped_to(counters.identical_rums, rum_count);
    if (new_cm90) {
        common::add_capped_to(counters.cm90_stays, 1);
        common::add_capped_to(counters.cm90_rums, rum_count);
        if (at<rsa::kReadRc>(r) != at<rsa::kRc>(r)) common::add_capped_to(counters.return_code_different, 1);
    }
    return false;
}

void append_differences(std::string& line, const std::string& r, std::string_view rss, std::string_view cmd,
                        std::string_view ghm, std::string_view rc) {
    append_differences_line(line, rss, field(r, rsa::kReadCmd), field(r, rsa::kReadGhm), field(r, rsa::kReadRc), cmd,
                            ghm, rc);
}

}  // namespace korval::rsa_parts
