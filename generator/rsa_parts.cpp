/*
 * Fills the age and count fields of a record in place and compares the grouping read with the new
 * one. The writers take a bare pointer and check no length, so the record must have its full size
 * first. The comparison reads both GHMs and return codes back from that record, so they must be
 * written before it runs; its result tells whether a differences line is due.
 */
#include "generator/rsa_parts.h"

#include "generator/side_files.h"

namespace korval::rsa_parts {

using common::field;
namespace rsa = rsa_head;

void put_ages(char* r, const vq9::StayValues& info) {
    // Only one of the two age fields is written, the other keeping what it held: 45 days gives
    // "045" in the days field and leaves the years alone.
    if (info.age_days != 0) {
        put_digits<rsa::kAgeDays>(r, info.age_days);
    } else if (info.age_years != 0) {
        put_digits<rsa::kAgeYears>(r, info.age_years);
    } else {
        put<rsa::kAgeDays>(r, "000");
    }
}

// The seven counts stand side by side; most stays have none of them.
static_assert(rsa_body::kShortStay.pos == rsa_body::kHighDays.pos + rsa_body::kHighDays.len &&
              rsa_body::kDialysis.pos == rsa_body::kShortStay.pos + rsa_body::kShortStay.len &&
              rsa_body::kActCount1.pos == rsa_body::kDialysis.pos + rsa_body::kDialysis.len &&
              rsa_body::kActCount2.pos == rsa_body::kActCount1.pos + rsa_body::kActCount1.len &&
              rsa_body::kActCount3.pos == rsa_body::kActCount2.pos + rsa_body::kActCount2.len &&
              rsa_body::kActGroupType.pos == rsa_body::kActCount3.pos + rsa_body::kActCount3.len);

void put_ghs_counts(char* r, const vq9::GhsOutcome& ghs) {
    // The OR is 0 only when all seven counts are 0; a negative count goes on to put_digits, which
    // writes it as 0.
    if ((ghs.high_days | ghs.short_stay | ghs.dialysis_acts | ghs.act_count_1 | ghs.act_count_2 | ghs.act_count_3 |
         ghs.act_group_type) == 0) {
        constexpr std::size_t kWidth = rsa_body::kActGroupType.pos + rsa_body::kActGroupType.len - rsa_body::kHighDays.pos;
        static constexpr char kZeros[] = "000000000000000000";
        // From position 92 to the end of 109 makes 18 characters; the copy leaves out the
        // literal's NUL, which would overwrite the next field.
        static_assert(sizeof kZeros - 1 == kWidth);
        std::memcpy(r + rsa_body::kHighDays.pos, kZeros, kWidth);
        return;
    }
    put_digits<rsa_body::kHighDays>(r, ghs.high_days);
    put_digits<rsa_body::kShortStay>(r, ghs.short_stay);
    put_digits<rsa_body::kDialysis>(r, ghs.dialysis_acts);
    put_digits<rsa_body::kActCount1>(r, ghs.act_count_1);
    put_digits<rsa_body::kActCount2>(r, ghs.act_count_2);
    put_digits<rsa_body::kActCount3>(r, ghs.act_count_3);
    put_digits<rsa_body::kActGroupType>(r, ghs.act_group_type);
}

char stay_mark(const vq9::GhsOutcome& ghs) {
    // Z7580 wins when both flags are set.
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
        // Exactly one counter moves per differing stay: read "90" and new "05" counts in
        // cm90_to_ghm.
        if (!read_cm90 && !new_cm90) common::add_capped_to(counters.ghm_different, 1);
        else if (read_cm90 && new_cm90) common::add_capped_to(counters.cm90_group_different, 1);
        else if (read_cm90) common::add_capped_to(counters.cm90_to_ghm, 1);
        else common::add_capped_to(counters.ghm_to_cm90, 1);
        // A stay with no grouping read is still counted above, but gives no line.
        return !common::is_blank(at<rsa::kReadAll>(r));
    }
    common::add_capped_to(counters.identical_stays, 1);
    common::add_capped_to(counters.identical_rums, rum_count);
    if (new_cm90) {
        common::add_capped_to(counters.cm90_stays, 1);
        common::add_capped_to(counters.cm90_rums, rum_count);
        // A differing return code alone leaves the stay identical, and is counted only in category
        // 90.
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
