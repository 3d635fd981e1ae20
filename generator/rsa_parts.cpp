#include "generator/rsa_parts.h"

#include "generator/side_files.h"

namespace korval::rsa_parts {

using common::field;
namespace rsa = rsa_head;

std::array<char, 3> return_code_text(std::int32_t code) {
    std::array<char, 3> t{};
    const std::int32_t c = std::clamp(code, 0, 999);
    t[0] = static_cast<char>('0' + c / 100);
    t[1] = static_cast<char>('0' + c / 10 % 10);
    t[2] = static_cast<char>('0' + c % 10);
    return t;
}

std::string_view list_entries(const char* list, std::int32_t count, std::size_t width) {
    if (list == nullptr || count <= 0) return {};
    const std::size_t want = static_cast<std::size_t>(count) * width;
    const void* const nul = std::memchr(list, '\0', want);
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - list) : want;
    return {list, n - n % width};
}

namespace {
// Within a read grouping (the 15-character prefix of a grouped record).
constexpr Field kReadClassif{0, 2};
constexpr Field kReadCmd{2, 2};
constexpr Field kReadForm{9, 3};
}  // namespace

ReadGrouping::ReadGrouping(std::span<const StayRum> rums, const ReadWidths& widths)
    : first_(rums.empty() ? std::string_view{} : rums.front().read_grouping), widths_(widths) {
    for (std::size_t i = 1; i < rums.size(); ++i) {
        const FixedText<kReadGroupingWidth> other(rums[i].read_grouping);
        cmd_differs_ |= field(other.view(), kReadCmd) != part(kReadCmd);
        ghm_inconsistent_ |= field(other.view(), widths_.ghm) != part(widths_.ghm);
        rc_differs_ |= field(other.view(), widths_.rc) != part(widths_.rc);
    }
}

std::string_view ReadGrouping::form() const { return part(kReadForm); }
std::string_view ReadGrouping::classif() const { return part(kReadClassif); }
std::string_view ReadGrouping::cmd() const { return cmd_differs_ ? "ZZ" : part(kReadCmd); }
std::string_view ReadGrouping::ghm() const { return ghm_inconsistent_ ? widths_.ghm_disagrees : part(widths_.ghm); }
std::string_view ReadGrouping::rc() const { return rc_differs_ ? widths_.rc_disagrees : part(widths_.rc); }

void put_ages(std::string& r, const vq9::StayValues& info) {
    if (info.age_days != 0) {
        put_digits<rsa::kAgeDays>(r, info.age_days);
    } else if (info.age_years != 0) {
        put_digits<rsa::kAgeYears>(r, info.age_years);
    } else {
        put<rsa::kAgeDays>(r, "000");
    }
}

void put_diagnosis_role(std::string& r, std::size_t base, std::string_view own_dp, std::string_view dp,
                        std::string_view dr, std::string_view das) {
    if (own_dp == dp) {
        put<rsa_body::kUnitRole>(r, base, "DP");
    } else if (own_dp == dr) {
        put<rsa_body::kUnitRole>(r, base, "DR");
    } else {
        for (std::size_t k = 0; k * vq9::kDiagWidth < das.size(); ++k) {
            if (das.substr(k * vq9::kDiagWidth, vq9::kDiagWidth) == own_dp) {
                put_digits<rsa_body::kUnitRole>(r, base, static_cast<std::int64_t>(k + 1));
                return;
            }
        }
    }
}

void put_ghs_counts(std::string& r, const vq9::GhsOutcome& ghs) {
    put_digits<rsa_body::kHighDays>(r, ghs.high_days);
    put_digits<rsa_body::kShortStay>(r, ghs.short_stay);
    put_digits<rsa_body::kDialysis>(r, ghs.dialysis_acts);
    put_digits<rsa_body::kActCount1>(r, ghs.act_count_1);
    put_digits<rsa_body::kActCount2>(r, ghs.act_count_2);
    put_digits<rsa_body::kActCount3>(r, ghs.act_count_3);
    put_digits<rsa_body::kActGroupType>(r, ghs.act_group_type);
}

void put_modes(std::string& r, std::string_view first, std::string_view last, const vq9::RecordLayout& rec) {
    put<rsa::kSex>(r, field(first, rec.sex));
    put<rsa::kEntryMode>(r, field(first, rec.entry_mode));
    put<rsa::kProvenance>(r, field(first, rec.provenance));
    const std::string_view exit_date = field(last, rec.exit_date);
    put<rsa::kExitMonth>(r, field(exit_date, 2, 2));
    put<rsa::kExitYear>(r, field(exit_date, 4, 4));
    put<rsa::kExitMode>(r, field(last, rec.exit_mode));
    put<rsa::kDestination>(r, field(last, rec.destination));
}

char stay_mark(const vq9::GhsOutcome& ghs) {
    if (ghs.has_z7580 == 1) return 'A';
    if (ghs.entry_exit_zero == 1) return 'B';
    return ' ';
}

std::optional<std::string> compare_groupings(const std::string& r, std::string_view rss, std::string_view cmd,
                                             std::string_view ghm, std::string_view rc, std::int64_t rum_count,
                                             Counters& counters) {
    const std::string_view read_cmd = field(r, rsa::kReadCmd);
    const bool new_cm90 = cmd == "90";
    if (field(r, rsa::kReadGhm) != field(r, rsa::kGhm)) {
        const bool read_cm90 = read_cmd == "90";
        if (!read_cm90 && !new_cm90) common::add_capped_to(counters.ghm_different, 1);
        else if (read_cm90 && new_cm90) common::add_capped_to(counters.cm90_group_different, 1);
        else if (read_cm90) common::add_capped_to(counters.cm90_to_ghm, 1);
        else common::add_capped_to(counters.ghm_to_cm90, 1);
        if (common::is_blank(field(r, rsa::kReadAll))) return std::nullopt;
        return differences_line(rss, read_cmd, field(r, rsa::kReadGhm), field(r, rsa::kReadRc), cmd, ghm, rc);
    }
    common::add_capped_to(counters.identical_stays, 1);
    common::add_capped_to(counters.identical_rums, rum_count);
    if (new_cm90) {
        common::add_capped_to(counters.cm90_stays, 1);
        common::add_capped_to(counters.cm90_rums, rum_count);
        if (field(r, rsa::kReadRc) != field(r, rsa::kRc)) common::add_capped_to(counters.return_code_different, 1);
    }
    return std::nullopt;
}

}  // namespace korval::rsa_parts
