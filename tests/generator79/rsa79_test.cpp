// The RSA record of version 7.9 from a grouping set by hand: counts above 99
// and supplements too large for their fields, the session rule, the stay mark
// and a failed stay's own records.
#include "generator79/rsa79.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rum.h"
#include "engine/rum_layout.h"
#include "generator/side_files.h"
#include "tests/support/demo89_stays.h"
#include "tests/support/record_text.h"

namespace {

using testsupport::at;
using testsupport::set_text;
using korval::StayInputs;



// One stay of one "008" RUM read as "110", with the grouping set by the test.
class Rsa79Test : public testing::Test {
protected:
    Rsa79Test() {
        set_text(g.result.cmd, "06");
        set_text(g.result.ghm, "C09W");
        set_text(g.result.classif_version, "89");
        g.result.classif_version_set = true;
        set_text(g.ghs.ghs, "2001");
        g.stay.stay_length = 2;
        g.stay.age_years = 53;
    }
    korval::StayLines write(std::int32_t lgacte = 8) {
        korval::StayRum r;
        r.text = testsupport::demo89_rum_text(nlohmann::json::object(), "0000042");
        r.read_grouping = "8906C09W 110000";
        rums = {r};
        record = std::string(vq9::kRecord89.width, ' ');
        vq9::convert_rum_into(vq9::kText008, vq9::kRecord89, vq9::kConversion89, r.text, record);
        views = {record};
        g.stay.diag_list = diags.data();
        g.stay.diag_count = static_cast<std::int32_t>(diags.size() / 6);
        g.stay.act_list = acts.data();
        g.stay.act_count = static_cast<std::int32_t>(acts.size() / static_cast<std::size_t>(lgacte + 2));
        const StayInputs in{korval::Config::current, rums, views, g, lgacte, igs, units, geo, 1};
        korval::StayLines out;
        korvalquenta79::write_stay(in, counters, out);
        return out;
    }

    vq9::Grouping g;
    std::string diags = "K358  Z380  ";
    std::string acts;
    std::int32_t igs = 0;
    std::vector<korval::StayRum> rums;
    std::string record;
    std::vector<std::string_view> views;
    korval::UnitTable units;
    korval::GeoTable geo;
    korval::Counters counters;
};

// Counts above 99 are written 99 with the first 99 codes, so that a reader
// taking as many codes as the field says reads them right.
TEST_F(Rsa79Test, CountsAbove99AreCappedWithTheirCodes) {
    std::string das;
    for (int i = 0; i < 120; ++i) das += "D" + std::to_string(10000 + i);
    diags += das;
    for (int i = 0; i < 150; ++i) acts += "A" + std::to_string(1000000 + i) + "01";
    const std::string r = write().rsa;
    EXPECT_EQ(at(r, 108, 119), "K358  Z380  ");
    EXPECT_EQ(at(r, 120, 123), "9999");
    EXPECT_EQ(r.substr(123), das.substr(0, 99 * 6) + acts.substr(0, 99 * 10) + "\n");
}

TEST_F(Rsa79Test, CountsUpTo99AreWrittenWhole) {
    std::string das;
    for (int i = 0; i < 99; ++i) das += "D" + std::to_string(10000 + i);
    diags += das;
    acts = "H0610104";  // a CdAM act: code of 4, count of 2
    const std::string r = write(4).rsa;
    EXPECT_EQ(at(r, 120, 123), "9901");
    EXPECT_EQ(r.substr(123), das + "H06101\n");
}

TEST_F(Rsa79Test, SupplementsTooLargeForTheirFieldsAreCapped) {
    g.ghs.rea_days = 1234;
    g.ghs.high_days = 5;
    g.ghs.short_stay = 1;
    g.ghs.dialysis_acts = 250;
    g.ghs.act_count_1 = 7;
    g.ghs.act_count_2 = 100;
    g.ghs.act_count_3 = 0;
    igs = 1500;
    g.stay.stay_length = 999;
    const std::string r = write().rsa;
    EXPECT_EQ(at(r, 71, 73), "999");
    EXPECT_EQ(at(r, 85, 87), "999");
    EXPECT_EQ(at(r, 88, 107), "2001" "999" "005" "1" "99" "079900" "0");
}

TEST_F(Rsa79Test, StayMarkAndSessions) {
    struct Case {
        int z7580, zero;
        const char* ghm6;
        char mark;
        const char* sessions;
    } cases[] = {
        {1, 1, "06C09W", 'A', "00"},
        {0, 1, "06C09W", 'B', "00"},
        {0, 0, "06C09W", ' ', "00"},
        {0, 0, "24Z05Z", ' ', "01"},  // a session GHM numbered below 9, no session given
        {0, 0, "24Z09Z", ' ', "00"},
    };
    for (const Case& c : cases) {
        g.ghs.has_z7580 = c.z7580;
        g.ghs.entry_exit_zero = c.zero;
        set_text(g.result.cmd, std::string(c.ghm6).substr(0, 2));
        set_text(g.result.ghm, std::string(c.ghm6).substr(2));
        const std::string r = write().rsa;
        EXPECT_EQ(r[69], c.mark) << c.ghm6;
        EXPECT_EQ(at(r, 83, 84), c.sessions) << c.ghm6;
    }
}

// "0" and the engine's two-character code; a leaf code of three digits
// shows its first two, as the engine's own record does.
TEST_F(Rsa79Test, ReturnCodeIsZeroAndTwoCharacters) {
    struct Case {
        std::int32_t code;
        const char* shown;
    } cases[] = {{0, "000"}, {5, "005"}, {59, "059"}, {87, "087"}, {123, "012"}, {999, "099"}};
    for (const Case& c : cases) {
        g.result.return_code = c.code;
        EXPECT_EQ(at(write().rsa, 48, 50), c.shown) << c.code;
    }
}

TEST_F(Rsa79Test, SequenceLineCarriesTheNumberTheRecordHides) {
    counters.rsa_written = 41;
    const korval::StayLines out = write();
    EXPECT_EQ(at(out.rsa, 13, 22), "XXXXXXXXXX");
    EXPECT_EQ(out.sequence, "000000004200000420000000001\n");
    EXPECT_EQ(counters.rsa_written, 42);
}

}  // namespace
