// The version-9 C records read into the engine's own result.
#include "generator/c_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Zeroes the whole field before copying, so a short text is followed by NULs up to N. A text of N
// bytes or more is cut to N and leaves no NUL at the end.
template <std::size_t N>
void set_c_text(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

// Stops at the first NUL or after N characters, so an array filled to its last place is still read
// within its bounds.
template <std::size_t N>
std::string text_of(const std::array<char, N>& a) {
    return std::string(a.data(), strnlen(a.data(), N));
}

TEST(ReadCRecords, TextsUpToTheirNulAndTheReturnCodeAsANumber) {
    struct Case {
        const char* classif;
        const char* rc;
        bool want_set;
        std::string want_classif;
        std::int32_t want_rc;
    };
    // The return code is read as decimal: "059" gives 59 despite its leading zero, and an empty
    // one gives 0. An empty classif must clear the set flag, while the return code beside it is
    // still read.
    const Case cases[] = {
        {"09", "000", true, "09", 0},
        {"1", "059", true, "1", 59},
        {"", "009", false, "", 9},
        {"11", "", true, "11", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "classif \"" << c.classif << "\", return code \"" << c.rc << '"');
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        set_c_text(res.classif_version, c.classif);
        set_c_text(res.return_code, c.rc);
        vq9::Grouping out;
        // Filled beforehand so that places the read leaves untouched show up: after "1", a
        // leftover 'X' would make the text longer than expected.
        out.result.classif_version.fill('X');
        korval::read_c_records(res, ghs, info, out);
        EXPECT_EQ(out.result.classif_version_set, c.want_set);
        EXPECT_EQ(text_of(out.result.classif_version), c.want_classif);
        EXPECT_EQ(out.result.return_code, c.want_rc);
    }
}

TEST(ReadCRecords, EveryFieldTheWritersRead) {
    grp_result res{};
    ghs_result ghs{};
    stay_info info{};
    set_c_text(res.cmd, "05");
    set_c_text(res.ghm, "C02Z");
    // This count bounds the units carried over: units 0 and 1 are, unit 2 is not, although it
    // holds 8 days.
    res.rum_count = 2;
    res.general_codes[19] = 4;
    set_c_text(ghs.ghs, "1234");
    ghs.high_days = 5;
    ghs.dialysis_acts = 6;
    ghs.act_group_type = 2;
    ghs.units[1].igs_qualified = 1;
    set_c_text(ghs.units[1].unit_type, "01");
    ghs.units[1].unit_days = 7;
    ghs.units[2].unit_days = 8;  // past the RUMs used: not carried
    // Each diagnosis takes six characters, padded with blanks, so these twelve hold the two that
    // diag_count announces.
    char diags[] = "K358  E119  ";
    char acts[] = "HLFA0160";
    info = stay_info{.age_years = 54, .age_days = 0, .stay_length = 3, .diag_count = 2, .diag_list = diags,
                     .act_count = 1, .act_list = acts};
    vq9::Grouping out;
    // Unit 3 lies past the two RUMs, so the zero expected below shows that the read clears units
    // it does not fill.
    out.ghs.units[3].unit_days = 9;  // left by an earlier stay
    korval::read_c_records(res, ghs, info, out);
    EXPECT_EQ(out.ghs.units[3].unit_days, 0);
    EXPECT_EQ(text_of(out.result.cmd), "05");
    EXPECT_EQ(text_of(out.result.ghm), "C02Z");
    EXPECT_EQ(out.result.rum_count, 2);
    EXPECT_EQ(out.result.general_codes[19], 4);
    EXPECT_EQ(text_of(out.ghs.ghs), "1234");
    EXPECT_EQ(out.ghs.high_days, 5);
    EXPECT_EQ(out.ghs.dialysis_acts, 6);
    EXPECT_EQ(out.ghs.act_group_type, 2);
    EXPECT_EQ(out.ghs.units[1].igs_qualified, 1);
    EXPECT_EQ(text_of(out.ghs.units[1].unit_type), "01");
    EXPECT_EQ(out.ghs.units[1].unit_days, 7);
    EXPECT_EQ(out.ghs.units[2].unit_days, 0);
    EXPECT_EQ(out.stay.age_years, 54);
    EXPECT_EQ(out.stay.stay_length, 3);
    EXPECT_EQ(out.stay.diag_list, diags);
    EXPECT_EQ(out.stay.diag_count, 2);
    EXPECT_EQ(out.stay.act_list, acts);
    EXPECT_EQ(out.stay.act_count, 1);
}

}  // namespace
