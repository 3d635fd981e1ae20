// The RSA record of a grouped stay, its sequence-number line, the comparison
// with the grouping read and the differences line. The engine's records are
// filled by hand: each test sets what the writer reads.
#include "generator/rsa.h"
#include "generator/rsa_parts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/dates.h"
#include "engine/rum.h"
#include "tests/support/rum_builder.h"
#include "tests/support/record_text.h"
#include "tests/support/temp_dir.h"

namespace korval {
namespace {

using testsupport::at;
using testsupport::set_text;
using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;



// The day `days` after DDMMYYYY `from`, as DDMMYYYY.
std::string days_after(const std::string& from, int days) {
    // Going through day numbers lets the sum cross months and leap years, which adding to the day
    // field could not.
    const common::Date d = common::date_of_day_number(common::day_number(from) + days);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%02d%04d", d.day, d.month, d.year);
    return text;
}

// One RUM of the stay with what the stay buffer holds beside its text.
struct Entry {
    Rum rum;
    // 15 blanks, the form an ungrouped line gets, so a stay counts as ungrouped unless a test sets
    // this.
    std::string read_grouping = std::string(15, ' ');
    // An index into the unit table, or -1 for no unit, in which case the type is taken as in
    // force.
    int unit_index = -1;
    bool type_replaced = false;
};

// A read grouping: classification version, GHM, return code, form "111".
std::string read_grouping(const std::string& ghm6, const std::string& rc, const std::string& version = "11") {
    // 2 + 6 + 1 + 3 + 3 = 15 characters, for instance "1105C02Z 111000". The blank keeps the form
    // mark at positions 10-12.
    return version + ghm6 + " 111" + rc;
}

// Holds all inputs of write_stay with defaults that give a plain one-RUM stay. A test changes some
// members and calls write() or record(), which rebuild the texts and lists from them at each call.
// The counters are not reset between calls, so a test that writes several stays sees them add up.
class RsaTest : public testing::Test {
protected:
    RsaTest() {
        set_grouping("05C02Z", "000");
        set_classif("11");
        set_text(ghs.ghs, "1234");
        // The first entry is the principal diagnosis and the second the related one, here blank.
        // Both places must exist, because associated diagnoses start at the third. Each entry is 6
        // characters wide.
        diags = {"K358  ", "      "};
        info.age_years = 54;
        info.stay_length = 2;
    }

    // Splits the GHM the way the engine keeps it: "05C02Z" becomes the category "05" and the group
    // "C02Z". The return code is stored as a number, so "012" becomes 12 and the writer has to pad
    // it again.
    void set_grouping(const std::string& ghm6, const std::string& rc) {
        set_text(res.cmd, ghm6.substr(0, 2));
        set_text(res.ghm, ghm6.substr(2));
        res.return_code = std::stoi(rc);
    }
    void set_classif(const std::string& version) {
        set_text(res.classif_version, version);
        // The flag, and not only the text, says whether a version was read; an empty string clears
        // it.
        res.classif_version_set = !version.empty();
    }
    // Entry `i` belongs to the RUM at the same place in `stay`, so the two must be filled in the
    // same order.
    void set_unit(std::size_t i, const std::string& type, std::int32_t days, std::int32_t qualified) {
        set_text(ghs.units[i].unit_type, type);
        ghs.units[i].unit_days = days;
        ghs.units[i].igs_qualified = qualified;
    }
    // A unit table of two entries: 0, whose type is in force only from 2099,
    // and 1, in force since always.
    void load_units() {
        // Each line has 17 filler characters, the unit in 4, the type in 2, the starting date in 8
        // and 3 more filler characters. A blank date means no start, which is what makes the
        // second entry always in force. The order of the lines sets the indexes 0 and 1 that the
        // tests put in unit_index.
        const std::string text = std::string(17, '.') + "FUTR" + "01" + "01012099" + "...\n" +
                                 std::string(17, '.') + "NOW " + "02" + "        " + "...\n";
        testsupport::write_file(dir.file("um.txt"), text);
        std::string message;
        ASSERT_EQ(units.load(dir.file("um.txt").string(), message), UnitTable::LoadResult::ok);
    }

    // Turns the stay into what the writer takes: the RUM texts with their classification, the
    // internal records made from those texts, and the two lists as text with a count. Everything
    // derived is built anew, so tests can change a member and write again.
    StayLines write() {
        buffer.clear();
        records.clear();
        for (const Entry& e : stay) {
            StayRum r;
            r.text = e.rum.text();
            r.format_code = e.rum.version == "012" ? kFormatCdam : kFormatCcam;
            r.read_grouping = e.read_grouping;
            r.unit_index = e.unit_index;
            r.type_replaced = e.type_replaced;
            buffer.push_back(r);
            // The record is made from the same text as the buffer entry, so the two descriptions
            // of a RUM agree unless the cut below is asked for.
            std::string record = vq9::convert_rum(r.text);
            // The default, npos, is larger than any size, so records are left whole unless a test
            // sets a length.
            if (record_length < record.size()) {
                // Cut short, or kept at its width with blanks from there on.
                record.resize(record_length);
                // Growing back to the layout's width fills the cut part with blanks; this gives
                // the record that a cut one is compared with.
                if (pad_cut_records) record.resize(vq9::kRecord9.width, ' ');
            }
            records.push_back(record);
        }
        // Taken only after the loop: a growing vector moves its strings, and a view on a short
        // string would then point at freed memory.
        views.assign(records.begin(), records.end());
        diag_text.clear();
        for (const auto& d : diags) diag_text += d;
        act_text.clear();
        for (const auto& a : acts) act_text += a;
        // The pointers are set once the texts are complete, since appending may move the
        // characters. They point into members, so they stay valid after the call, which the list
        // tests use.
        info.diag_list = diag_text.data();
        // The number of entries, not of characters.
        info.diag_count = static_cast<std::int32_t>(diags.size());
        info.act_list = act_text.data();
        info.act_count = static_cast<std::int32_t>(acts.size());
        // The inputs are given by position, so a new member of StayInputs in another place means a
        // change here and in the two tests that build their own.
        const StayInputs in{config, buffer, views, grouping, lgacte, igs, units, geo, first_record};
        return write_stay(in, counters);
    }
    // The RSA record without its line end.
    std::string record() {
        const StayLines lines = write();
        EXPECT_FALSE(lines.rsa.empty());
        EXPECT_EQ(lines.rsa.back(), '\n');
        return lines.rsa.substr(0, lines.rsa.size() - 1);
    }

    std::vector<Entry> stay{Entry{}};
    vq9::Grouping grouping;
    // The next three are short names for parts of `grouping` and not copies: assigning to `ghs`
    // changes what the writer gets. They must stay behind `grouping`, because members are
    // initialised in the order they are declared.
    vq9::GroupOutcome& res = grouping.result;
    vq9::GhsOutcome& ghs = grouping.ghs;
    vq9::StayValues& info = grouping.stay;
    std::vector<std::string> diags;
    std::vector<std::string> acts;
    // 8 goes with CCAM acts and 4 with CdAM acts; a test that switches the version of its RUMs
    // sets this too.
    std::int32_t lgacte = 8;
    std::int32_t igs = 0;
    Config config = Config::current;
    // Written as the last number of the sequence line, in ten digits.
    std::int32_t first_record = 1;
    // The internal records are cut to this length, or blanked from it on.
    std::size_t record_length = std::string::npos;
    bool pad_cut_records = false;
    testsupport::TempDir dir;
    UnitTable units;
    GeoTable geo;
    Counters counters;

private:
    // What the views and list pointers refer to. These are members and not locals of write(), so
    // that a test may change a count afterwards and still have the text behind it.
    std::vector<StayRum> buffer;
    std::vector<std::string> records;
    std::vector<std::string_view> views;
    std::string diag_text, act_text;
};

// ---------------------------------------------------------------------------
// Fixed part

TEST_F(RsaTest, FixedPartPositions) {
    Rum& first = stay[0].rum;
    first.finess = "750712184";
    first.sex = "2";
    first.entry_mode = "7";
    first.provenance = "1";
    first.weight = "3500";
    first.exit_mode = "7";
    first.destination = "1";
    Entry second;
    second.rum.entry_date = "03012024";
    second.rum.exit_date = "10022025";
    second.rum.exit_mode = "9";
    second.rum.destination = " ";
    second.rum.postal_code = "13001";
    second.rum.weight = "9999";
    stay.push_back(second);
    igs = 37;
    // Not what the dates would give, as they run over more than a year: 0040 in the record shows
    // that the length comes from the engine's values.
    info.stay_length = 40;
    ghs.high_days = 5;
    ghs.short_stay = 1;
    ghs.dialysis_acts = 2;
    ghs.act_count_1 = 3;
    ghs.act_count_2 = 4;
    ghs.act_count_3 = 5;
    ghs.act_group_type = 2;

    const std::string r = record();
    EXPECT_EQ(at(r, 1, 9), "750712184");
    // "2" followed by the last two characters of the RUM's version: "011" gives "211".
    EXPECT_EQ(at(r, 10, 12), "211");
    EXPECT_EQ(at(r, 13, 22), "0000000001");
    // The form, version, GHM and return code of the grouping read stay blank, since no RUM of this
    // stay carries a prefix.
    EXPECT_EQ(at(r, 23, 25), "   ");
    EXPECT_EQ(at(r, 26, 28), "991");
    EXPECT_EQ(at(r, 29, 39), std::string(11, ' '));
    EXPECT_EQ(at(r, 40, 41), "11");
    EXPECT_EQ(at(r, 42, 43), "05");
    EXPECT_EQ(at(r, 44, 47), "C02Z");
    EXPECT_EQ(at(r, 48, 50), "000");
    EXPECT_EQ(at(r, 51, 52), "02");
    EXPECT_EQ(at(r, 53, 58), "054   ");
    EXPECT_EQ(at(r, 59, 61), "271");
    EXPECT_EQ(at(r, 62, 63), "02");
    EXPECT_EQ(at(r, 64, 67), "2025");
    EXPECT_EQ(at(r, 68, 69), "9 ");
    EXPECT_EQ(at(r, 70, 70), " ");
    EXPECT_EQ(at(r, 71, 74), "0040");
    EXPECT_EQ(at(r, 75, 79), "75999");  // no geographic table: the first RUM's department
    EXPECT_EQ(at(r, 80, 83), "3500");
    EXPECT_EQ(at(r, 84, 85), "00");
    EXPECT_EQ(at(r, 86, 88), "037");
    EXPECT_EQ(at(r, 89, 92), "1234");
    EXPECT_EQ(at(r, 93, 96), "0005");
    EXPECT_EQ(at(r, 97, 97), "1");
    EXPECT_EQ(at(r, 98, 100), "002");
    EXPECT_EQ(at(r, 101, 109), "003004005");
    EXPECT_EQ(at(r, 110, 110), "2");
    EXPECT_EQ(at(r, 132, 132), "2");
    EXPECT_EQ(at(r, 133, 138), "K358  ");
    EXPECT_EQ(at(r, 139, 144), "      ");
    // Two digits for the number of associated diagnoses and four for the number of acts, both 0
    // here.
    EXPECT_EQ(at(r, 145, 150), "000000");
    EXPECT_EQ(r.size(), 150u + 2 * 10);
    EXPECT_EQ(counters.rsa_written, 1);
}

// The format follows the RUM's version and the generator number follows the configuration, each
// without regard to the other; the four pairs show it.
TEST_F(RsaTest, FormatAndGeneratorVersions) {
    struct Case {
        const char* name;
        std::string version;
        Config config;
        std::string format, generator;
    };
    const Case cases[] = {
        {"CCAM, first configuration", "011", Config::current, "211", "991"},
        {"CdAM, first configuration", "012", Config::current, "212", "991"},
        {"CCAM, second configuration", "011", Config::second, "211", "992"},
        {"CdAM, second configuration", "012", Config::second, "212", "992"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stay[0].rum.version = c.version;
        lgacte = c.version == "011" ? 8 : 4;
        config = c.config;
        const std::string r = record();
        EXPECT_EQ(at(r, 10, 12), c.format);
        EXPECT_EQ(at(r, 26, 28), c.generator);
    }
}

// Without the flag the field is blank. A one-character version is filled with a blank on the right
// and is not zero-padded like a number.
TEST_F(RsaTest, ClassificationVersionBlankWhenNoneWasRead) {
    set_classif("");
    EXPECT_EQ(at(record(), 40, 41), "  ");
    set_classif("1");
    EXPECT_EQ(at(record(), 40, 41), "1 ");
}

TEST_F(RsaTest, RsaNumberAndSequenceLine) {
    // Two records are already counted, so this stay gets number 3: the number in the record is the
    // counter after it has moved.
    counters.rsa_written = 2;
    first_record = 7;
    stay[0].rum.rss = "0001234";
    const StayLines lines = write();
    // 10 digits of RSA number, 7 characters of RSS number, 10 digits of first record and LF, 28 in
    // all. The RSA number must equal the one in the record, as it ties the two files together.
    EXPECT_EQ(lines.sequence, "0000000003" "0001234" "0000000007" "\n");
    EXPECT_EQ(lines.sequence.size(), 28u);
    EXPECT_EQ(at(lines.rsa, 13, 22), "0000000003");
    EXPECT_EQ(counters.rsa_written, 3);
}

struct AgeCase {
    std::int32_t years, days;
    std::string want;  // positions 53-58
};

// Years go in 53-55 and days in 56-58, and just one of them is filled. Days win when they are not
// 0 or when the years are 0: 3 years with 7 days gives "   007", and 0 with 0 gives "   000".
// Years above 999 are capped.
TEST_F(RsaTest, Ages) {
    const AgeCase cases[] = {
        {5, 0, "005   "}, {0, 12, "   012"}, {0, 0, "   000"}, {0, 364, "   364"},
        {1, 0, "001   "}, {120, 0, "120   "}, {3, 7, "   007"}, {1500, 0, "999   "},
    };
    for (const AgeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.years << " years, " << c.days << " days");
        info.age_years = c.years;
        info.age_days = c.days;
        EXPECT_EQ(at(record(), 53, 58), c.want);
    }
}

struct MarkCase {
    std::int32_t z7580, entry_exit_zero;
    char want;
};

TEST_F(RsaTest, StayMark) {
    // The first mark wins: with both conditions set the result is A. With neither, the position is
    // blank.
    const MarkCase cases[] = {{0, 0, ' '}, {0, 1, 'B'}, {1, 0, 'A'}, {1, 1, 'A'}};
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "Z7580 " << c.z7580 << ", entry and exit 0 " << c.entry_exit_zero);
        ghs.has_z7580 = c.z7580;
        ghs.entry_exit_zero = c.entry_exit_zero;
        // Index 69 is position 70; at() counts from 1 and the string from 0.
        EXPECT_EQ(record()[69], c.want);
    }
}

struct SessionCase {
    std::string ghm6, sessions;
    std::int32_t stay_length;
    std::string want_sessions;  // positions 84-85
    std::string want_length;    // positions 71-74
};

// Two rules in a row. For 24Z01Z to 24Z08Z a session count of 0 or blank is raised to 01; other
// GHMs keep the RUM's field as it is. Then the length of stay is blanked if the resulting count is
// above 0. So 24Z05Z with "00" gives "01" and no length, while 05C02Z with "02" loses its length
// as well, though it is no session GHM.
TEST_F(RsaTest, SessionsAndLengthOfStay) {
    const SessionCase cases[] = {
        {"24Z05Z", "00", 0, "01", "    "},
        {"24Z05Z", "03", 0, "03", "    "},
        {"24Z08Z", "00", 0, "01", "    "},
        {"24Z01Z", "  ", 0, "01", "    "},  // blank sessions read as 0
        {"24Z09Z", "00", 3, "00", "0003"},  // numbered 9: not a session GHM here
        {"24Z10Z", "00", 3, "00", "0003"},
        {"24Z05A", "00", 3, "00", "0003"},
        {"24K05Z", "00", 3, "00", "0003"},
        {"23Z05Z", "00", 1, "00", "0001"},
        {"05C02Z", "00", 7, "00", "0007"},
        {"05C02Z", "02", 7, "02", "    "},
        {"05C02Z", "  ", 4, "  ", "0004"},
        {"05C02Z", "00", 12345, "00", "9999"},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.ghm6 + " with sessions \"" + c.sessions + "\"");
        set_grouping(c.ghm6, "000");
        stay[0].rum.sessions = c.sessions;
        info.stay_length = c.stay_length;
        const std::string r = record();
        EXPECT_EQ(at(r, 84, 85), c.want_sessions);
        EXPECT_EQ(at(r, 71, 74), c.want_length);
    }
}

// The first RUM's "00" is raised to "01" because of the GHM. Summing over the RUMs or taking the
// second one would give "04".
TEST_F(RsaTest, SessionsOfTheFirstRumOnly) {
    set_grouping("24Z05Z", "000");
    stay[0].rum.sessions = "00";
    Entry second;
    second.rum.sessions = "04";
    stay.push_back(second);
    EXPECT_EQ(at(record(), 84, 85), "01");
}

struct NumberCase {
    const char* name;
    // A plain function pointer is enough, since the lambdas of the table capture nothing.
    void (*set)(vq9::GhsOutcome&);
    std::size_t from, to;
    std::string want;
};

// A value that does not fit is capped, not cut: 123456 high days give 9999 and not 3456, and a
// negative gives 0. Either mistake would also push the fields behind it out of place if the width
// were not kept.
TEST_F(RsaTest, NumbersTooLargeShowTheFieldsLargestValue) {
    const NumberCase cases[] = {
        {"high days", [](vq9::GhsOutcome& g) { g.high_days = 123456; }, 93, 96, "9999"},
        {"high days 10000", [](vq9::GhsOutcome& g) { g.high_days = 10000; }, 93, 96, "9999"},
        {"short stay", [](vq9::GhsOutcome& g) { g.short_stay = 12; }, 97, 97, "9"},
        {"dialysis", [](vq9::GhsOutcome& g) { g.dialysis_acts = 1000; }, 98, 100, "999"},
        {"act count 1", [](vq9::GhsOutcome& g) { g.act_count_1 = 4321; }, 101, 103, "999"},
        {"act count 2", [](vq9::GhsOutcome& g) { g.act_count_2 = 999; }, 104, 106, "999"},
        {"act count 3", [](vq9::GhsOutcome& g) { g.act_count_3 = 1001; }, 107, 109, "999"},
        {"group type", [](vq9::GhsOutcome& g) { g.act_group_type = 10; }, 110, 110, "9"},
        {"negative high days", [](vq9::GhsOutcome& g) { g.high_days = -4; }, 93, 96, "0000"},
        {"negative dialysis", [](vq9::GhsOutcome& g) { g.dialysis_acts = -1; }, 98, 100, "000"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from empty values, so that only the tested number is unusual. This
        // wipes the GHS too, which is why it is set again.
        ghs = vq9::GhsOutcome{};
        set_text(ghs.ghs, "1234");
        c.set(ghs);
        EXPECT_EQ(at(record(), c.from, c.to), c.want);
    }
}

// The IGS is an input of its own and not part of the engine's GHS values, hence a test apart from
// the table above.
TEST_F(RsaTest, IgsTooLargeShowsItsLargestValue) {
    igs = 1234;
    EXPECT_EQ(at(record(), 86, 88), "999");
    igs = 75;
    EXPECT_EQ(at(record(), 86, 88), "075");
}

// ---------------------------------------------------------------------------
// Day counts

struct UnitCase {
    std::string type;
    // Only the value 1 counts as qualified for the day counts; the case with 2 is handled like 0.
    std::int32_t qualified;
    std::int32_t days;
    // "8" is an ordinary exit. "9" is death, which adds one day to the counted days: 4 become 5.
    std::string exit_mode = "8";
    bool in_force = true;
};

struct DayCase {
    const char* name;
    std::vector<UnitCase> units;
    std::string ghm6;
    std::int32_t age_years;
    // Positions 111-131: intensive care, type 01, types 01 + 02, 03, 04, 05, 06.
    std::string want;
};

// A RUM adds to one kind of count. Type 01 goes to intensive care if qualified, in force or not,
// else to 01 and 01 + 02 if in force. Types 02 and 03 are the other way round: in force they go to
// their own field even if qualified, and to intensive care only if qualified and not in force.
// Types 04, 05 and 06 have their fields only in CMD 15, and 04 and 06 get nothing in 15Z05A.
// Outside CMD 15 a qualified 06 counts as intensive care below one year of age.
TEST_F(RsaTest, DayCounts) {
    load_units();
    // A stay of 0 days counts as 1, so 01 and 02 of 0 days each give 001 and 002. Sums are capped
    // after adding: 600 + 600 gives 999. The joint field is capped on its own, so 600 days of type
    // 01 stay 600 beside it.
    const DayCase cases[] = {
        {"01 in force, 0 days, not qualified", {{"01", 0, 0}}, "05C02Z", 54, "000001001000000000000"},
        {"01 qualified", {{"01", 1, 4}}, "05C02Z", 54, "004000000000000000000"},
        {"01 qualified, 0 days", {{"01", 1, 0}}, "05C02Z", 54, "001000000000000000000"},
        {"01 qualified, not in force", {{"01", 1, 4, "8", false}}, "05C02Z", 54, "004000000000000000000"},
        {"01 not in force", {{"01", 0, 4, "8", false}}, "05C02Z", 54, "000000000000000000000"},
        {"01 qualification other than 1", {{"01", 2, 4}}, "05C02Z", 54, "000004004000000000000"},
        {"02 in force, death", {{"02", 0, 4, "9"}}, "05C02Z", 54, "000000005000000000000"},
        {"02 in force, qualified", {{"02", 1, 4}}, "05C02Z", 54, "000000004000000000000"},
        {"02 not in force, qualified", {{"02", 1, 3, "8", false}}, "05C02Z", 54, "003000000000000000000"},
        {"02 not in force", {{"02", 0, 3, "8", false}}, "05C02Z", 54, "000000000000000000000"},
        {"01 and 02 of 0 days", {{"01", 0, 0}, {"02", 0, 0}}, "05C02Z", 54, "000001002000000000000"},
        {"03 in force", {{"03", 0, 6}}, "05C02Z", 54, "000000000006000000000"},
        {"03 not in force, qualified", {{"03", 1, 6, "8", false}}, "05C02Z", 54, "006000000000000000000"},
        {"04 in CMD 15", {{"04", 0, 2}}, "15M05Z", 0, "000000000000002000000"},
        {"04 in 15Z05A", {{"04", 0, 2}}, "15Z05A", 0, "000000000000000000000"},
        {"04 not in force", {{"04", 0, 2, "8", false}}, "15M05Z", 0, "000000000000000000000"},
        {"05 outside CMD 15", {{"05", 0, 2}}, "05C02Z", 0, "000000000000000000000"},
        {"05 in CMD 15, 0 days", {{"05", 0, 0}}, "15M05Z", 0, "000000000000000001000"},
        {"05 in CMD 15, death", {{"05", 0, 3, "9"}}, "15M05Z", 0, "000000000000000004000"},
        {"06 qualified newborn", {{"06", 1, 8}}, "05C02Z", 0, "008000000000000000000"},
        {"06 qualified, one year", {{"06", 1, 8}}, "05C02Z", 1, "000000000000000000000"},
        {"06 not qualified newborn", {{"06", 0, 8}}, "05C02Z", 0, "000000000000000000000"},
        {"06 not in force", {{"06", 1, 8, "8", false}}, "05C02Z", 0, "000000000000000000000"},
        {"06 in CMD 15", {{"06", 1, 3}}, "15M05Z", 0, "000000000000000000003"},
        {"06 in 15Z05A", {{"06", 1, 3}}, "15Z05A", 0, "000000000000000000000"},
        {"07", {{"07", 1, 3}}, "05C02Z", 0, "000000000000000000000"},
        {"blank type", {{"  ", 1, 3}}, "05C02Z", 0, "000000000000000000000"},
        {"sums over RUMs", {{"03", 0, 2}, {"01", 1, 3}, {"03", 0, 4, "9"}}, "05C02Z", 54, "003000000007000000000"},
        {"sum beyond three digits", {{"01", 1, 600}, {"01", 1, 600}}, "05C02Z", 54, "999000000000000000000"},
        {"types 01 and 02 beyond three digits together", {{"01", 0, 600}, {"02", 0, 600}}, "05C02Z", 54,
         "000600999000000000000"},
    };
    for (const DayCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_grouping(c.ghm6, "000");
        info.age_years = c.age_years;
        // Clears the units entries of the previous case, which may have had more RUMs.
        ghs = vq9::GhsOutcome{};
        set_text(ghs.ghs, "1234");
        stay.clear();
        for (std::size_t i = 0; i < c.units.size(); ++i) {
            Entry e;
            e.rum.unit_type = c.units[i].type;
            e.rum.exit_mode = c.units[i].exit_mode;
            // Entry 1 of the loaded table is in force, entry 0 only from 2099.
            e.unit_index = c.units[i].in_force ? 1 : 0;
            stay.push_back(e);
            // Has to come after the reset of `ghs` above, which would wipe it.
            set_unit(i, c.units[i].type, c.units[i].days, c.units[i].qualified);
        }
        EXPECT_EQ(at(record(), 111, 131), c.want);
    }
}

TEST_F(RsaTest, DayCountsUseTheReplacedTypeOfTheRecords) {
    // The engine grouped the text after the unit look-up: the record's type
    // is what counts, and so is the units entry's day count.
    load_units();
    // The RUM says 01 while the table has 02 for this unit, so the look-up must rewrite the type
    // in the text and mark it as replaced.
    stay[0].rum.unit = "NOW ";
    stay[0].rum.unit_type = "01";
    set_unit(0, "02", 3, 0);
    StayRum rum;
    rum.text = stay[0].rum.text();
    units.look_up(rum);
    ASSERT_TRUE(rum.type_replaced);
    // Positions 53-54 of the RUM text hold the unit type. It is copied back into the builder
    // because write() makes the text from there and would otherwise bring the old type back.
    stay[0].rum.unit_type = rum.text.substr(52, 2);
    stay[0].unit_index = rum.unit_index;
    stay[0].type_replaced = rum.type_replaced;
    const std::string r = record();
    EXPECT_EQ(at(r, 111, 131), "000000003000000000000");
    // Type 02, 3 days, not qualified (2), type in force (1), type replaced (1), and the RUM's
    // diagnosis is the principal one.
    EXPECT_EQ(at(r, 151, 160), "02003" "2" "1" "1" "DP");
}

// ---------------------------------------------------------------------------
// GHS of 23Z02Z and position 132

struct TypeCase {
    std::string unit_type, second_type;
    // Says whether the type of the first field is in force. The second type is used without regard
    // to it.
    bool in_force = true;
};

struct GhsCase {
    const char* name;
    std::string ghm6;
    std::string engine_ghs;
    std::vector<TypeCase> rums;
    std::string want_ghs, want_132;
};

// For 23Z02Z the writer chooses the GHS itself: 7957 if a RUM has unit type 08 in force, else 7958
// if a RUM has second type 08, else 7956. All RUMs are looked at before the second type is
// considered, so a later 08 in force beats an earlier second type. Other GHMs keep the engine's
// GHS. Position 132 is 1 when the GHS written is 7958, whoever chose it, and 2 otherwise.
TEST_F(RsaTest, GhsOf23Z02Z) {
    load_units();
    const GhsCase cases[] = {
        {"unit type 08 in force", "23Z02Z", "7956", {{"08", "  "}}, "7957", "2"},
        {"second RUM unit type 08", "23Z02Z", "7956", {{"01", "  "}, {"08", "  "}}, "7957", "2"},
        {"unit type 08 in force beats second type", "23Z02Z", "7956", {{"  ", "08"}, {"08", "  "}}, "7957", "2"},
        {"unit type 08 not in force, second type 08", "23Z02Z", "7956", {{"08", "08", false}}, "7958", "1"},
        {"unit type 08 not in force", "23Z02Z", "7957", {{"08", "  ", false}}, "7956", "2"},
        {"second type 08 only", "23Z02Z", "7956", {{"  ", "  "}, {"  ", "08"}}, "7958", "1"},
        {"no type 08", "23Z02Z", "7957", {{"01", "  "}}, "7956", "2"},
        {"other GHM keeps the engine's GHS", "23Z03Z", "1234", {{"08", "08"}}, "1234", "2"},
        {"engine GHS 7958 elsewhere", "05C02Z", "7958", {{"  ", "  "}}, "7958", "1"},
    };
    for (const GhsCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_grouping(c.ghm6, "000");
        set_text(ghs.ghs, c.engine_ghs);
        stay.clear();
        for (const TypeCase& t : c.rums) {
            Entry e;
            e.rum.unit_type = t.unit_type;
            e.rum.second_type = t.second_type;
            // -1, no unit, counts as in force; 0 is the table's entry that starts in 2099.
            e.unit_index = t.in_force ? -1 : 0;
            stay.push_back(e);
        }
        const std::string r = record();
        EXPECT_EQ(at(r, 89, 92), c.want_ghs);
        EXPECT_EQ(at(r, 132, 132), c.want_132);
    }
}

// ---------------------------------------------------------------------------
// Diagnoses, acts and unit summaries

struct Cm90Case {
    std::string ghm6;
    bool blanked;
};

// The category alone does not decide: groups starting with 90Z are blanked, while 90H02Z and
// 90H03Z are written like any other GHM.
TEST_F(RsaTest, Cmd90CarriesNoDiagnosisOrAct) {
    diags = {"K358  ", "E119  ", "I10   "};
    stay[0].rum.ccam_acts = {CcamAct{}};
    // A CCAM act in the list is 26 characters: the date in 8, then 18 that go to the record as
    // they are. The record has a 3-character delay in place of the date, hence 21 for each act.
    acts = {stay[0].rum.ccam_acts[0].date + "HLFA0160" + "1" + "       " + "01"};
    stay.push_back(Entry{});
    const Cm90Case cases[] = {
        {"90Z00Z", true}, {"90Z03Z", true}, {"90Z04Z", true}, {"90H02Z", false}, {"90H03Z", false}, {"05C02Z", false},
    };
    for (const Cm90Case& c : cases) {
        SCOPED_TRACE(c.ghm6);
        set_grouping(c.ghm6, "000");
        set_unit(0, "01", 2, 1);
        const std::string r = record();
        if (c.blanked) {
            EXPECT_EQ(at(r, 133, 144), std::string(12, ' '));
            EXPECT_EQ(at(r, 145, 146), "00");
            EXPECT_EQ(at(r, 147, 150), "0000");
            // The summaries are blanked but keep their 10 characters for each RUM, so the length
            // still follows from the number of RUMs in the record. Diagnoses and acts leave no
            // space behind.
            EXPECT_EQ(r.size(), 150u + 2 * 10);
            EXPECT_EQ(r.substr(150), std::string(20, ' '));
        } else {
            EXPECT_EQ(at(r, 133, 144), "K358  E119  ");
            EXPECT_EQ(at(r, 145, 146), "01");
            EXPECT_EQ(at(r, 147, 150), "0001");
            // 150 + 20 + 6 + 21 = 197: two summaries, one associated diagnosis and one act.
            EXPECT_EQ(r.size(), 150u + 2 * 10 + 6 + 21);
            EXPECT_EQ(at(r, 151, 160), "01002" "1" "1" "2" "DP");
            EXPECT_EQ(at(r, 171, 176), "I10   ");
        }
    }
}

struct DaCase {
    std::size_t das;
    std::string want_count;
    std::size_t written;
};

TEST_F(RsaTest, AssociatedDiagnosesAtMost99) {
    // 98, 99, 100 and 120 surround the cap. The count and the entries written must stop together,
    // or a reader of the record would look for the acts in the wrong place.
    const DaCase cases[] = {{0, "00", 0}, {3, "03", 3}, {98, "98", 98}, {99, "99", 99}, {100, "99", 99}, {120, "99", 99}};
    for (const DaCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.das << " associated diagnoses");
        diags = {"K358  ", "E119  "};
        for (std::size_t k = 0; k < c.das; ++k) {
            char code[32];
            // Gives "D000  ", "D001  " and so on, each different and 6 characters wide, so a lost
            // or swapped entry shows.
            std::snprintf(code, sizeof code, "D%03zu  ", k);
            diags.push_back(code);
        }
        const std::string r = record();
        EXPECT_EQ(at(r, 145, 146), c.want_count);
        ASSERT_EQ(r.size(), 150u + 10 + 6 * c.written);
        // Entries start at index 160, behind the fixed part and one summary, and keep the order of
        // the list.
        for (std::size_t k = 0; k < c.written; ++k) EXPECT_EQ(r.substr(160 + 6 * k, 6), diags[2 + k]);
    }
}

TEST_F(RsaTest, ListsAreReadNoFurtherThanTheirText) {
    // A count larger than the text: only the entries before the NUL are written.
    diags = {"K358  ", "E119  ", "I10   "};
    const StayLines lines = [&] {
        write();  // sets the list pointers
        // 50 diagnoses are announced where the text holds 3, and 7 acts where it holds none. The
        // inputs are built by hand here, because write() would set the right counts again.
        info.diag_count = 50;
        info.act_count = 7;
        const std::vector<StayRum> buffer{StayRum{stay[0].rum.text()}};
        const std::vector<std::string> recs{vq9::convert_rum(buffer[0].text)};
        const std::vector<std::string_view> views(recs.begin(), recs.end());
        const StayInputs in{config, buffer, views, grouping, lgacte, igs, units, geo, first_record};
        return write_stay(in, counters);
    }();
    EXPECT_EQ(at(lines.rsa, 145, 150), "010000");
    // One associated diagnosis of 6 characters and the LF, which is still there as record() is not
    // used.
    EXPECT_EQ(lines.rsa.size(), 150u + 10 + 6 + 1);
}

// A null list with a count above 0 must be taken as empty: the two diagnosis fields are blank and
// the numbers written are 0, not the 4 and 2 announced.
TEST_F(RsaTest, MissingListsWriteNothing) {
    write();
    info.diag_list = nullptr;
    info.act_list = nullptr;
    info.diag_count = 4;
    info.act_count = 2;
    const std::vector<StayRum> buffer{StayRum{stay[0].rum.text()}};
    const std::vector<std::string> recs{vq9::convert_rum(buffer[0].text)};
    const std::vector<std::string_view> views(recs.begin(), recs.end());
    const StayInputs in{config, buffer, views, grouping, lgacte, igs, units, geo, first_record};
    const std::string r = write_stay(in, counters).rsa;
    EXPECT_EQ(at(r, 133, 150), std::string(12, ' ') + "000000");
    EXPECT_EQ(r.size(), 150u + 10 + 1);
}

struct DelayCase {
    const char* name;
    std::string act_date;
    std::string want;
};

// The delay is the number of days from entry to act: 06012024 against 01012024 gives 005. An act
// before the entry gives blanks and not 000, which would mean the day of entry. Above 999 it stays
// at 999. Dates that do not exist, such as 29022023, give blanks too.
TEST_F(RsaTest, CcamActDelay) {
    const std::string entry = "01012024";
    stay[0].rum.entry_date = entry;
    stay[0].rum.exit_date = "10012024";
    const DelayCase cases[] = {
        {"day of entry", entry, "000"},
        {"day before", "31122023", "   "},
        {"a year before", "01012023", "   "},
        {"five days after", "06012024", "005"},
        {"998 days after", days_after(entry, 998), "998"},
        {"999 days after", days_after(entry, 999), "999"},
        {"1200 days after", days_after(entry, 1200), "999"},
        {"not a date", "32012024", "   "},
        {"29 February of a common year", "29022023", "   "},
        {"blank", "        ", "   "},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.name);
        acts = {c.act_date + "HLFA0160" + "1" + "ABCDEFG" + "03"};
        const std::string r = record();
        EXPECT_EQ(at(r, 147, 150), "0001");
        ASSERT_EQ(r.size(), 150u + 10 + 6 * 0 + 21);
        EXPECT_EQ(at(r, 161, 163), c.want);
        // Everything behind the date is carried over character by character, with the 7 optional
        // characters filled here to show it.
        EXPECT_EQ(at(r, 164, 181), "HLFA0160" "1" "ABCDEFG" "03");
    }
}

TEST_F(RsaTest, CcamActsFromEveryRumAfterTheDiagnoses) {
    diags = {"K358  ", "      ", "I10   ", "E119  "};
    stay.push_back(Entry{});
    // The acts are not in order of date: the delays 000, 002 and 001 below show that they are
    // written in the order of the list.
    acts = {"01012024" "HLFA0160" "1" "       " "01", "03012024" "JAFA0170" "2" "1234567" "02",
            "02012024" "DZFA0030" "3" "       " "10"};
    const std::string r = record();
    EXPECT_EQ(at(r, 145, 150), "020003");
    ASSERT_EQ(r.size(), 150u + 2 * 10 + 2 * 6 + 3 * 21);
    // 170 is behind the fixed part and two summaries. The two diagnoses take 12 characters, so the
    // acts start at 182 and follow every 21.
    EXPECT_EQ(r.substr(170, 12), "I10   E119  ");
    EXPECT_EQ(r.substr(182, 21), "000" "HLFA0160" "1" "       " "01");
    EXPECT_EQ(r.substr(203, 21), "002" "JAFA0170" "2" "1234567" "02");
    EXPECT_EQ(r.substr(224, 21), "001" "DZFA0030" "3" "       " "10");
}

// A CdAM act has no date, so there is no delay to work out: its 6 characters go to the record as
// they are, one after the other.
TEST_F(RsaTest, CdamActsUnchanged) {
    stay[0].rum.version = "012";
    lgacte = 4;
    acts = {"K48301", "N12802", "L55401"};
    const std::string r = record();
    EXPECT_EQ(at(r, 10, 12), "212");
    EXPECT_EQ(at(r, 147, 150), "0003");
    ASSERT_EQ(r.size(), 150u + 10 + 3 * 6);
    EXPECT_EQ(r.substr(160), "K48301N12802L55401");
}

TEST_F(RsaTest, ThousandsOfActsFitTheRecord) {
    // 25 RUMs of 99 acts: the largest stay the counts allow.
    stay.assign(25, Entry{});
    acts.assign(25 * 99, "02012024" "HLFA0160" "1" "       " "01");
    const std::string r = record();
    EXPECT_EQ(at(r, 51, 52), "25");
    EXPECT_EQ(at(r, 147, 150), "2475");
    // 150 + 250 + 51,975 = 52,375 characters. The last act is compared as well, to show that the
    // end of so long a record is filled properly.
    ASSERT_EQ(r.size(), 150u + 25 * 10 + 2475 * 21);
    EXPECT_EQ(r.substr(r.size() - 21), "001" "HLFA0160" "1" "       " "01");
}

// The ten characters of a RUM are its type in 2, days in 3, then qualified, in force and replaced
// as 1 for yes and 2 for no, and the role of its principal diagnosis in 2.
TEST_F(RsaTest, UnitSummaries) {
    load_units();
    stay.assign(3, Entry{});
    stay[0].rum.dp = "K358";
    stay[0].unit_index = 0;  // type not in force
    stay[0].type_replaced = true;
    stay[1].rum.dp = "E119";
    stay[2].rum.dp = "Z000";
    set_unit(0, "01", 4, 1);
    // An empty type shows as two blanks, and 1234 days are capped to 999.
    set_unit(1, "", 1234, 0);
    // The summary takes any qualification other than 0 as yes, so 5 gives 1. The days stay 000
    // here, while the day counts take 0 days as 1.
    set_unit(2, "02", 0, 5);
    diags = {"K358  ", "E119  "};
    const std::string r = record();
    ASSERT_EQ(r.size(), 150u + 3 * 10);
    EXPECT_EQ(r.substr(150, 10), "01004" "1" "2" "1" "DP");
    EXPECT_EQ(r.substr(160, 10), "  999" "2" "1" "2" "DR");
    EXPECT_EQ(r.substr(170, 10), "02000" "1" "1" "2" "  ");
}

struct RoleCase {
    std::string own_dp;
    std::string want;
};

// The RUM's own diagnosis is looked up in the stay's list: DP for the first entry, DR for the
// second, else its rank among the associated ones, or blanks if it is not there. J189 is there
// twice and gets the first rank, 02. "S0600+1" finds "S0600", so the part from the plus sign on
// does not count. "K35" does not match "K358", as whole codes are compared.
TEST_F(RsaTest, RoleOfEachRumsPrincipalDiagnosis) {
    diags = {"K358  ", "E119  ", "I10   ", "J189  ", "J189  ", "S0600 "};
    const RoleCase cases[] = {
        {"K358", "DP"}, {"E119", "DR"}, {"I10", "01"}, {"J189", "02"}, {"S0600+1", "04"}, {"Z000", "  "},
        {"K35", "  "},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.own_dp);
        stay[0].rum.dp = c.own_dp;
        EXPECT_EQ(at(record(), 159, 160), c.want);
    }
}

// The rank points at a diagnosis of the record, so one beyond the 99 written has no rank. Moving
// J189 from the 100th to the 99th place changes the result from blanks to 99, the largest that
// fits in two digits.
TEST_F(RsaTest, RoleRankIsAmongTheDiagnosesWritten) {
    diags = {"K358  ", "E119  "};
    for (int k = 0; k < 110; ++k) diags.push_back("I10   ");
    diags[2 + 99] = "J189  ";  // the 100th associated diagnosis is not written
    stay[0].rum.dp = "J189";
    EXPECT_EQ(at(record(), 159, 160), "  ");
    diags[2 + 98] = "J189  ";
    EXPECT_EQ(at(record(), 159, 160), "99");
}

TEST_F(RsaTest, AbsentUnitBlanksTheTypeAndShowsTheReplacement) {
    stay[0].rum.unit_type = "01";
    StayRum rum;
    rum.text = stay[0].rum.text();
    // No entry can be found, so the look-up blanks the type and marks it as replaced.
    units.look_up(rum);  // empty unit table
    stay[0].rum.unit_type = rum.text.substr(52, 2);
    stay[0].unit_index = rum.unit_index;
    stay[0].type_replaced = rum.type_replaced;
    ASSERT_EQ(stay[0].rum.unit_type, "  ");
    const std::string r = record();
    EXPECT_EQ(at(r, 158, 158), "1");
    EXPECT_EQ(at(r, 157, 157), "1");  // no unit: the type is taken as in force
}

// An internal record shorter than its layout reads as one padded with
// blanks: every line of the stay is the same, wherever the record ends.
TEST_F(RsaTest, ShortInternalRecordReadsAsBlankPadded) {
    Rum& first = stay[0].rum;
    first.finess = "750712184";
    first.sex = "2";
    first.postal_code = "13001";
    first.weight = "3500";
    first.sessions = "03";
    Entry second;
    second.rum.exit_date = "10022025";
    second.rum.exit_mode = "9";
    second.rum.destination = "1";
    second.rum.unit_type = "01";
    stay.push_back(second);
    set_unit(0, "02", 3, 1);
    set_unit(1, "01", 4, 0);
    // A read GHM other than the new one makes the writer give a differences line; without it, two
    // empty lines would be compared.
    for (Entry& e : stay) e.read_grouping = read_grouping("05C03Z", "000");
    // The lengths start at 0, an empty record, and end the text in different places, so that
    // fields are lost whole or in part.
    for (const std::size_t length : {0, 1, 9, 30, 50, 56, 60, 70, 80, 94}) {
        SCOPED_TRACE(length);
        record_length = length;
        pad_cut_records = true;
        // Reset before each of the two writes, because the RSA number comes from the counters and
        // would differ between the records otherwise.
        counters = Counters{};
        const StayLines padded = write();
        pad_cut_records = false;
        counters = Counters{};
        const StayLines cut = write();
        EXPECT_EQ(cut.rsa, padded.rsa);
        EXPECT_EQ(cut.sequence, padded.sequence);
        EXPECT_EQ(cut.differences, padded.differences);
    }
}

// ---------------------------------------------------------------------------
// Grouping read and comparison

TEST_F(RsaTest, UngroupedStayCountsAsDifferentWithoutALine) {
    stay.push_back(Entry{});
    StayLines lines = write();
    EXPECT_EQ(at(lines.rsa, 23, 25), "   ");
    EXPECT_EQ(at(lines.rsa, 29, 39), std::string(11, ' '));
    EXPECT_TRUE(lines.differences.empty());
    // The stay is counted as different although there is no read GHM to name in a line, and its
    // two RUMs without a grouping are not inconsistent.
    EXPECT_EQ(counters.ghm_different, 1);
    EXPECT_EQ(counters.identical_stays, 0);
    EXPECT_EQ(counters.inconsistent_stays, 0);

    // The counters carry on from the first write. An ungrouped stay that now falls in CM 90 moves
    // ghm_to_cm90 instead, and ghm_different stays at 1.
    set_grouping("90Z00Z", "012");
    lines = write();
    EXPECT_TRUE(lines.differences.empty());
    EXPECT_EQ(counters.ghm_to_cm90, 1);
    EXPECT_EQ(counters.ghm_different, 1);
}

struct ReadCase {
    const char* name;
    std::vector<std::string> read;  // read GHM and return code of each RUM, "05C02Z000"
    std::string want_31_39;
    // Inconsistent RUMs are all RUMs of such a stay, not just those that differ: with the last of
    // three different, it is 3.
    std::int32_t inconsistent_stays, inconsistent_rums;
};

// Category, group and return code are compared separately over the RUMs, and a part they do not
// share is filled with Z: 05C02Z000 and 06C02Z000 give ZZC02Z000. Only a difference in the four
// group characters makes the stay inconsistent; a different category or return code does not.
TEST_F(RsaTest, ReadGroupingOfTheStay) {
    const ReadCase cases[] = {
        {"one RUM", {"05C02Z000"}, "05C02Z000", 0, 0},
        {"agreeing RUMs", {"05C02Z000", "05C02Z000"}, "05C02Z000", 0, 0},
        {"two GHMs", {"05C02Z000", "05C03Z000"}, "05ZZZZ000", 1, 2},
        {"three GHMs", {"05C02Z000", "05C03Z000", "05C04Z000"}, "05ZZZZ000", 1, 3},
        {"last RUM differs", {"05C02Z000", "05C02Z000", "05C03Z000"}, "05ZZZZ000", 1, 3},
        {"categories differ", {"05C02Z000", "06C02Z000"}, "ZZC02Z000", 0, 0},
        {"return codes differ", {"05C02Z000", "05C02Z002"}, "05C02ZZZZ", 0, 0},
        {"all differ", {"05C02Z000", "06C03Z002"}, "ZZZZZZZZZ", 1, 2},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        counters = Counters{};
        stay.clear();
        for (const std::string& g : c.read) {
            Entry e;
            // Version "10" differs from the "11" of the new grouping, so positions 29-30 show that
            // the read version is written there.
            e.read_grouping = read_grouping(g.substr(0, 6), g.substr(6), "10");
            stay.push_back(e);
        }
        const std::string r = record();
        EXPECT_EQ(at(r, 23, 25), "111");
        EXPECT_EQ(at(r, 29, 30), "10");
        EXPECT_EQ(at(r, 31, 39), c.want_31_39);
        EXPECT_EQ(counters.inconsistent_stays, c.inconsistent_stays);
        EXPECT_EQ(counters.inconsistent_rums, c.inconsistent_rums);
    }
}

TEST_F(RsaTest, InconsistentCountsAddUpOverStays) {
    stay.clear();
    for (const char* g : {"05C02Z", "05C03Z", "05C04Z"}) {
        Entry e;
        e.read_grouping = read_grouping(g, "000");
        stay.push_back(e);
    }
    write();
    // The two RUMs left still disagree, so the second stay adds 2 RUMs to the 3 of the first.
    stay.pop_back();
    write();
    EXPECT_EQ(counters.inconsistent_stays, 2);
    EXPECT_EQ(counters.inconsistent_rums, 5);
}

// The counters the comparison moves.
struct Moved {
    // All start at 0, so a case names only the counters it expects to move and the others are
    // checked to stay still.
    std::int32_t identical_stays = 0, identical_rums = 0, cm90_stays = 0, cm90_rums = 0, ghm_different = 0,
                 ghm_to_cm90 = 0, cm90_to_ghm = 0, cm90_group_different = 0, return_code_different = 0;
};

struct CompareCase {
    const char* name;
    std::vector<std::string> read;  // per RUM: read GHM and return code
    std::string new_ghm, new_rc;
    Moved want;
    // Without a value, no line may be written.
    std::optional<std::string> line;
};

// Stays are identical when the four group characters agree, whatever the category: 01K02Z equals
// 05K02Z. The return code is compared only inside CM 90, where a different one moves its own
// counter but gives no line. Identical CM 90 stays count in both pairs of counters. Otherwise a
// line is written: 7 characters of RSS number, 9 of the read grouping, 9 of the new one and LF. A
// read category of ZZ is not 90, so such a stay counts as GHM to CM 90.
TEST_F(RsaTest, ComparisonOfGroupings) {
    const CompareCase cases[] = {
        {"same GHM characters, other category", {"01K02Z000"}, "05K02Z", "000",
         {.identical_stays = 1, .identical_rums = 1}, std::nullopt},
        {"identical, two RUMs", {"05C02Z000", "05C02Z000"}, "05C02Z", "000",
         {.identical_stays = 1, .identical_rums = 2}, std::nullopt},
        {"identical, other return code outside CM 90", {"05C02Z000"}, "05C02Z", "003",
         {.identical_stays = 1, .identical_rums = 1}, std::nullopt},
        {"GHM different", {"05C02Z000"}, "05C03Z", "000", {.ghm_different = 1},
         "000000105C02Z00005C03Z000\n"},
        {"CM 90 to GHM", {"90Z00Z002"}, "05C02Z", "000", {.cm90_to_ghm = 1}, "000000190Z00Z00205C02Z000\n"},
        {"GHM to CM 90", {"05C02Z000"}, "90Z00Z", "012", {.ghm_to_cm90 = 1}, "000000105C02Z00090Z00Z012\n"},
        {"CM 90 group different", {"90Z00Z002"}, "90Z03Z", "009", {.cm90_group_different = 1},
         "000000190Z00Z00290Z03Z009\n"},
        {"CM 90 identical, return code different", {"90Z00Z002", "90Z00Z002"}, "90Z00Z", "005",
         {.identical_stays = 1, .identical_rums = 2, .cm90_stays = 1, .cm90_rums = 2, .return_code_different = 1},
         std::nullopt},
        {"CM 90 identical", {"90Z00Z002"}, "90Z00Z", "002",
         {.identical_stays = 1, .identical_rums = 1, .cm90_stays = 1, .cm90_rums = 1}, std::nullopt},
        {"inconsistent read GHM", {"05C02Z000", "05C03Z000"}, "05C02Z", "000", {.ghm_different = 1},
         "000000105ZZZZ00005C02Z000\n"},
        {"read category ZZ is not CM 90", {"90Z00Z002", "05Z00Z002"}, "90Z03Z", "009", {.ghm_to_cm90 = 1},
         "0000001ZZZ00Z00290Z03Z009\n"},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        counters = Counters{};
        stay.clear();
        for (const std::string& g : c.read) {
            Entry e;
            e.rum.rss = "0000001";
            e.read_grouping = read_grouping(g.substr(0, 6), g.substr(6));
            stay.push_back(e);
        }
        set_grouping(c.new_ghm, c.new_rc);
        const StayLines lines = write();
        EXPECT_EQ(lines.differences, c.line.value_or(""));
        EXPECT_EQ(counters.identical_stays, c.want.identical_stays);
        EXPECT_EQ(counters.identical_rums, c.want.identical_rums);
        EXPECT_EQ(counters.cm90_stays, c.want.cm90_stays);
        EXPECT_EQ(counters.cm90_rums, c.want.cm90_rums);
        EXPECT_EQ(counters.ghm_different, c.want.ghm_different);
        EXPECT_EQ(counters.ghm_to_cm90, c.want.ghm_to_cm90);
        EXPECT_EQ(counters.cm90_to_ghm, c.want.cm90_to_ghm);
        EXPECT_EQ(counters.cm90_group_different, c.want.cm90_group_different);
        EXPECT_EQ(counters.return_code_different, c.want.return_code_different);
        // The record is counted whatever the comparison finds.
        EXPECT_EQ(counters.rsa_written, 1);
    }
}

TEST_F(RsaTest, DifferencesLineUsesTheFirstRumsRssNumber) {
    stay.assign(2, Entry{});
    stay[0].rum.rss = "0004321";
    // A second number that differs, so that a line built from the last RUM would show.
    stay[1].rum.rss = "0009999";
    for (Entry& e : stay) e.read_grouping = read_grouping("05C02Z", "000");
    set_grouping("05C03Z", "000");
    EXPECT_EQ(write().differences, "000432105C02Z00005C03Z000\n");
}

// Number fields: zero-padded to the field's width, capped at its largest
// value, negatives as 0; the field's neighbours are left as they are.
TEST(PutDigitsTest, WritesZeroPaddedCappedNumbers) {
    struct Case {
        std::int64_t value;
        std::string_view one, two, three, ten;
    };
    // The table holds each width's largest value and the next one up: 99 and 100 for two digits,
    // 9999999999 and 10000000000 for ten. The last two need the 64-bit type.
    const Case cases[] = {
        {0, "0", "00", "000", "0000000000"},
        {7, "7", "07", "007", "0000000007"},
        {10, "9", "10", "010", "0000000010"},
        {99, "9", "99", "099", "0000000099"},
        {100, "9", "99", "100", "0000000100"},
        {305, "9", "99", "305", "0000000305"},
        {999, "9", "99", "999", "0000000999"},
        {1000, "9", "99", "999", "0000001000"},
        {1234567890, "9", "99", "999", "1234567890"},
        {9999999999, "9", "99", "999", "9999999999"},
        {10000000000, "9", "99", "999", "9999999999"},
        {-5, "0", "00", "000", "0000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Asterisks on both sides of the field show a digit written outside it. The field starts
        // at index 1, so the first asterisk has to stay as well.
        std::string r(18, '*');
        rsa_parts::put_digits<common::Field{1, 1}>(r, c.value);
        EXPECT_EQ(r, "*" + std::string(c.one) + std::string(16, '*'));
        r.assign(18, '*');
        rsa_parts::put_digits<common::Field{1, 2}>(r, c.value);
        EXPECT_EQ(r, "*" + std::string(c.two) + std::string(15, '*'));
        r.assign(18, '*');
        // The base is added to the field's own start: 4 + 1 leaves five asterisks before the
        // digits.
        rsa_parts::put_digits<common::Field{1, 3}>(r, 4, c.value);  // at a part's base
        EXPECT_EQ(r, "*****" + std::string(c.three) + std::string(10, '*'));
        r.assign(18, '*');
        rsa_parts::put_digits<common::Field{1, 10}>(r, c.value);
        EXPECT_EQ(r, "*" + std::string(c.ten) + std::string(7, '*'));
    }
}

}  // namespace
}  // namespace korval
