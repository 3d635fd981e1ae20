// The RSA writers of the private-sector generator on results made by hand:
// the positions that differ from korval's record, for stays of either engine.
#include "private/rsa_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/rum_builder.h"

namespace {

using korvalp::Engine;

// A version-8.9 RUM text of format "008" with its dates and principal
// diagnosis, the counts zero.
std::string text89(const std::string& entry, const std::string& exit, const std::string& dp = "K358    ") {
    // Positions are 0-based. The replacements keep the 103-character length as long as the
    // arguments are 8 characters wide (dates as DDMMYYYY, the diagnosis padded with blanks); a
    // shorter one would shift the fields after it.
    std::string t(103, ' ');
    t.replace(0, 9, "750100042");
    t.replace(9, 3, "008");
    t.replace(12, 7, "0000001");
    t.replace(32, 8, entry);
    t.replace(42, 8, exit);
    t.replace(63, 6, "000000");
    t.replace(69, 8, dp);
    return t;
}

// One stay as an engine left it, and its RSA record.
struct Stay {
    Engine engine = Engine::v9;
    std::vector<std::string> texts;
    // Tests fill in what the engine would have computed, such as unit days or the return code,
    // before calling rsa().
    vq9::Grouping g;
    std::int32_t sp_mode = 0;
    korval::GeoTable geo;  // not open: the fallback codes

    // Splits the six-character group between two fields: "01C03V" gives cmd "01" and ghm "C03V". A
    // shorter string would be read past its end. The GHS "1234" is a placeholder that the 23Z02Z
    // tests expect to see replaced.
    Stay(Engine e, std::vector<std::string> t, const std::string& ghm6) : engine(e), texts(std::move(t)) {
        std::copy_n(ghm6.data(), 2, g.result.cmd.data());
        std::copy_n(ghm6.data() + 2, 4, g.result.ghm.data());
        g.result.rum_count = static_cast<std::int32_t>(texts.size());
        std::copy_n("1234", 4, g.ghs.ghs.data());
    }
    // Builds the inputs of write_stay anew from the current fields, with fresh counters, so a test
    // can change g or sp_mode and call again.
    std::string rsa() const {
        std::vector<korval::StayRum> rums;
        std::vector<std::string> records;
        std::vector<std::string_view> views;
        for (const std::string& t : texts) {
            korval::StayRum r;
            r.text = t;
            rums.push_back(r);
            records.push_back(korvalp::record_from_text(t, engine));
        }
        // The views are taken once records is complete: growing the vector while filling it could
        // move the strings and leave earlier views dangling.
        for (const std::string& r : records) views.emplace_back(r);
        const korval::EngineOutput out{.returned = 0, .grouping = &g, .records = views, .act_code_length = 8, .highest_igs = 0};
        korval::Counters counters;
        const korvalp::StayFacts facts{.engine = engine, .rums = rums, .out = out, .geo = geo, .sp_mode = sp_mode,
                                       .first_record = 1};
        korvalp::StayLines lines;
        korvalp::write_stay(facts, counters, lines);
        return lines.rsa;
    }
};

// The entry date is fixed at 01/12/2005, so exit dates passed here should not fall before it.
std::string rum9(const std::string& unit_type, const std::string& exit_date, const std::string& exit_mode = "8",
                 const std::string& second_type = "  ") {
    testsupport::Rum r;
    r.unit_type = unit_type;
    r.second_type = second_type;
    r.entry_date = "01122005";
    r.exit_date = exit_date;
    r.exit_mode = exit_mode;
    return r.text();
}

// The exit date picks the field: S01 at position 110 up to 31/12/2005, S01x at 113 from
// 01/01/2006, unless the unit is qualified, which keeps the days in S01.
TEST(PrivateRsa, UnitOfTypeOneCountsInSOneBefore2006AndInSOneXAfter) {
    struct Case {
        const char* name;
        std::string exit_date, exit_mode;
        std::int32_t qualified;
        std::string s01, s01x;
    };
    // With 4 unit days, exit mode 9 (death) counts one day more: 4 + 1 gives "005".
    const std::vector<Case> cases = {
        {"left 31/12/2005", "31122005", "8", 0, "004", "000"},
        {"left 01/01/2006", "01012006", "8", 0, "000", "004"},
        {"left 01/01/2006, qualified", "01012006", "8", 1, "004", "000"},
        {"left 31/12/2005 by death", "31122005", "9", 0, "005", "000"},
        {"left 01/01/2006 by death", "01012006", "9", 0, "000", "005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stay s(Engine::v9, {rum9("01", c.exit_date, c.exit_mode)}, "01C03V");
        s.g.ghs.units[0].unit_days = 4;
        s.g.ghs.units[0].igs_qualified = c.qualified;
        const std::string r = s.rsa();
        EXPECT_EQ(r.substr(110, 3), c.s01);
        EXPECT_EQ(r.substr(113, 3), c.s01x);
        EXPECT_EQ(r.substr(116, 3), c.s01x);  // S01x + S02, no type 02
    }
}

// 1234 days would need four digits and shift what follows in this fixed-position record, so "999"
// is expected.
TEST(PrivateRsa, SumsOfAThousandDaysAndMoreAreCappedAtThreeDigits) {
    Stay s(Engine::v9, {rum9("03", "01012006")}, "01C03V");
    s.g.ghs.units[0].unit_days = 1234;
    EXPECT_EQ(s.rsa().substr(119, 3), "999");
}

// For version 9 the RUMs decide: 08 as a unit type gives 7957 and mark '2', even beside a RUM with
// 08 as second type; 08 as second type alone gives 7958 and mark '1'.
TEST(PrivateRsa, GhsOf23Z02ZByUnitTypesOrByPalliativeMode) {
    {
        Stay s(Engine::v9, {rum9("  ", "01012006", "8", "08"), rum9("08", "01012006")}, "23Z02Z");
        const std::string r = s.rsa();
        EXPECT_EQ(r.substr(88, 4), "7957");
        EXPECT_EQ(r[131], '2');
    }
    {
        Stay s(Engine::v9, {rum9("  ", "01012006", "8", "08")}, "23Z02Z");
        const std::string r = s.rsa();
        EXPECT_EQ(r.substr(88, 4), "7958");
        EXPECT_EQ(r[131], '1');
    }
    // For version 8.9 the same RUM text is used three times, so sp_mode alone decides the GHS and
    // the mark.
    for (const auto& [mode, ghs, mark] : std::vector<std::tuple<int, std::string, char>>{
             {0, "7956", '2'}, {1, "7957", '2'}, {2, "7958", '1'}}) {
        Stay s(Engine::v89, {text89("01032005", "05032005")}, "23Z02Z");
        s.sp_mode = mode;
        const std::string r = s.rsa();
        EXPECT_EQ(r.substr(88, 4), ghs) << mode;
        EXPECT_EQ(r[131], mark) << mode;
    }
}

TEST(PrivateRsa, VersionEightNineStayFields) {
    // The second RUM has its dates swapped, to reach the blank length in its unit summary.
    Stay s(Engine::v89, {text89("01032005", "05032005"), text89("05032005", "01032005")}, "01C03V");
    // This code is what position 47 shows as "002"; the engine call itself is still reported as
    // returning 0.
    s.g.result.return_code = 2;
    s.g.ghs.rea_days = 7;
    s.g.stay.diag_count = 1;
    char diags[] = "K358  ";
    s.g.stay.diag_list = diags;
    const std::string r = s.rsa();
    EXPECT_EQ(r.substr(47, 3), "002");
    EXPECT_EQ(r.substr(9, 3), "211");  // a first RUM of format "008"
    EXPECT_EQ(r.substr(110, 3), "007");
    EXPECT_EQ(r.substr(113, 18), std::string(18, ' '));
    // Unit summaries: the RUM's length in days, blanks for reversed dates,
    // and its diagnosis' role.
    ASSERT_GE(r.size(), 170u);
    // Summaries take 10 characters each from position 150; 01/03 to 05/03 makes 4 days, hence
    // "004".
    EXPECT_EQ(r.substr(150, 10), "  004   DP");
    EXPECT_EQ(r.substr(160, 10), "        DP");
}

TEST(PrivateRsa, GeneratorVersionAndUnitSummaryWithoutUnitFile) {
    Stay s(Engine::v9, {rum9("03", "01012006")}, "01C03V");
    s.g.ghs.units[0].unit_days = 3;
    s.g.ghs.units[0].igs_qualified = 1;
    std::copy_n("03", 2, s.g.ghs.units[0].unit_type.data());
    const std::string r = s.rsa();
    EXPECT_EQ(r.substr(25, 3), "990");
    EXPECT_EQ(r.substr(9, 3), "211");
    ASSERT_GE(r.size(), 160u);
    // Reads as type "03", days "003", the qualified flag "1", then two blanks.
    EXPECT_EQ(r.substr(150, 8), "030031  ");
}

// With no table open, an accepted postal code keeps its first two characters followed by "999", so
// 75012 gives 75999 and 2A004 gives 2A999. The malformed codes and 96123 fall back to 99999.
TEST(PrivateRsa, GeographicCodes) {
    const korval::GeoTable closed;
    struct Case {
        std::string postal, code;
    };
    for (const Case& c : std::vector<Case>{{"7A012", "99999"}, {"96123", "99999"}, {"99000", "99999"},
                                           {"75012", "75999"}, {"2A004", "2A999"}, {"1234 ", "99999"}})
        EXPECT_EQ(korvalp::private_geo_code(c.postal, closed), c.code) << c.postal;
}

}  // namespace
