// Stay assembly: the stay arrays gathered from the converted RUMs, the code
// look-ups, the main RUM, the retained diagnoses and the stay_info lists.
// Stays are built the way grp builds them, from RUM texts, on a small table
// set written by the table kit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/tree.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

using nlohmann::json;
using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;

// Acts: HLFA0160 is an operating-room act (byte 0 bit 128); DEQP0030 has that
// bit too, but byte 23 bit 128 says it does not make the unit an operated
// one; ZCQK0020 is not an operating-room act.
json stay_source() {
    // Row keys are byte positions and their values whole bytes: {"2", 4} sets byte 2 of K358's row
    // to 4, which BlankedDrKeepsItsLookedUpRow reads back. O800 alone has a second row for female
    // patients, and only HLFA0160 carries validity dates.
    return json{
        {"version", "11"},
        {"ghs", {{{"ghm", "05C02Z"}, {"ghs", 1234}, {"high", 15}, {"low", 1}}}},
        {"tree", {{{"op", 12}, {"p1", 0}, {"p2", 5}, {"max", 0}, {"child", 1028}}}},
        {"diagnoses",
         {{{"code", "K358"}, {"row", {{"2", 4}}}},
          {{"code", "O800"}, {"row", {{"1", 1}}}, {"row_female", {{"1", 2}}}}}},
        {"ccam",
         {{{"code", "HLFA0160"}, {"first", "01012020"}, {"last", "31122030"}, {"row", {{"0", 128}}}},
          {{"code", "DEQP0030"}, {"row", {{"0", 128}, {"23", 128}}}},
          {{"code", "ZCQK0020"}, {"row", {{"5", 1}}}}}},
        {"cdam",
         {{{"code", "K483"}, {"row", {{"0", 128}}}},
          {{"code", "A100"}, {"row", {{"5", 1}}}},
          {{"code", "B200"}, {"row", {{"5", 2}}}}}},
    };
}

// The table set of stay_source(), built once for all tests of this file.
class StayTables {
public:
    // The open status is kept rather than checked, since a constructor cannot use the fatal gtest
    // assertions. The Open test reports it.
    StayTables() {
        tablekit::build_table_set(stay_source(), dir_.path());
        status_ = set_.open(dir_.prefix());
    }
    const vq9::TableSet& set() const { return set_; }
    vq9::TableStatus status() const { return status_; }

private:
    // Declared before set_ so that the directory exists when the set is opened and is destroyed
    // after it. Swapping the two members would reverse that order.
    testsupport::TempDir dir_;
    vq9::TableSet set_;
    vq9::TableStatus status_ = vq9::TableStatus::missing;
};

const StayTables& tables() {
    // Built at the first call and then shared. The object is const, so no test can alter the
    // tables another test reads.
    static const StayTables t;
    return t;
}

// A stay built from RUMs as grp builds it: texts, internal records, stay
// arrays and look-ups. The Stay views the texts this object owns.
class BuiltStay {
public:
    // Needs at least one RUM, because version and format are read from the first text alone. A
    // stay mixing CDAM and CCAM versions would thus be handled entirely as the kind of its first
    // RUM.
    explicit BuiltStay(const std::vector<Rum>& rums) {
        for (const Rum& r : rums) texts_.push_back(r.text());
        stay.rum_count = static_cast<int>(texts_.size());
        stay.kind = vq9::act_kind(common::field(texts_.front(), vq9::kText011.version));
        stay.format = vq9::format_of(vq9::kFormats9, texts_.front());
        stay.lgacte = vq9::act_code_length(stay.kind);
        // Views are taken only now that texts_ has stopped growing. Taking them in the first loop
        // would leave them dangling as soon as push_back reallocated the vector.
        for (const std::string& t : texts_) {
            stay.texts.push_back(t);
            stay.records.push_back(vq9::convert_rum(t));
        }
        // The arrays must be gathered before the look-up, which works on the codes in them and
        // fills diag_info and act_info at the same indexes.
        vq9::build_stay_arrays(stay);
        vq9::look_up_codes(stay, tables().set());
    }
    // The texts in a copied stay would still point into the strings of the source object, so
    // copying is ruled out. Tests build each BuiltStay in place.
    BuiltStay(const BuiltStay&) = delete;
    BuiltStay& operator=(const BuiltStay&) = delete;

    // The texts of the retained diagnoses, in order.
    std::vector<std::string> retained_texts() const {
        std::vector<std::string> out;
        // The retained list holds indexes into the stay's diagnosis array, not codes. A code
        // blanked in that array therefore comes out here as six blanks.
        for (const std::int32_t e : stay.retained_diags)
            out.emplace_back(stay.diag(static_cast<std::size_t>(e)));
        return out;
    }

    vq9::Stay stay;

private:
    std::vector<std::string> texts_;
};

// Frees the lists of the stay values when the test ends.
struct InfoLists {
    // Value-initialised so that both list pointers start null. The destructor is then harmless
    // even if fill_stay_info was never reached, as std::free accepts null.
    vq9::StayValues info{};
    ~InfoLists() {
        // The lists are released with std::free, not delete[], so fill_stay_info has to allocate
        // them with the malloc family.
        std::free(info.diag_list);
        std::free(info.act_list);
    }
};

// A unit of a CCAM stay, given by the fields the main-RUM choice reads.
struct Unit {
    std::string dp;
    std::string dr;
    // Dates are written DDMMYYYY. The duration is the difference in days, so 01012024 to 03012024
    // counts 2 and equal dates count 0.
    std::string entry;
    std::string exit;
    std::vector<std::string> acts;  // CCAM codes
};

// Fields not named in Unit, such as the version, the sex and the count of each act, keep the
// defaults of the RUM builder.
Rum ccam_rum(const Unit& u) {
    Rum r;
    r.dp = u.dp;
    r.dr = u.dr;
    r.entry_date = u.entry;
    r.exit_date = u.exit;
    for (const std::string& code : u.acts) {
        CcamAct a;
        a.code = code;
        r.ccam_acts.push_back(a);
    }
    return r;
}

std::vector<Rum> ccam_rums(const std::vector<Unit>& units) {
    std::vector<Rum> out;
    for (const Unit& u : units) out.push_back(ccam_rum(u));
    return out;
}

// A CCAM RUM with these diagnoses and no act.
Rum diag_rum(const std::string& dp, const std::string& dr, const std::vector<std::string>& das) {
    Rum r;
    r.dp = dp;
    r.dr = dr;
    r.das = das;
    return r;
}

// `code` padded with blanks to six characters.
std::string six(const std::string& code) {
    std::string s = code;
    // An empty code becomes six blanks, the form in which the stay holds a missing diagnosis. A
    // longer code would be cut to six characters.
    s.resize(6, ' ');
    return s;
}

std::vector<std::string> sixes(const std::vector<std::string>& codes) {
    std::vector<std::string> out;
    for (const std::string& c : codes) out.push_back(six(c));
    return out;
}

// A diagnosis code that no test uses for itself: a letter and three digits.
std::string numbered_code(char letter, int n) {
    char buf[16];
    // Zero padding keeps the code at four characters for n from 0 to 999: 'V' and 7 give "V007".
    // Distinct numbers give distinct codes, which the list-limit tests rely on.
    std::snprintf(buf, sizeof buf, "%c%03d", letter, n);
    return buf;
}

TEST(StayTables, Open) {
    // Other tests use the tables without looking at the status, so when their row or date checks
    // fail together, this is the result to look at first.
    ASSERT_EQ(tables().status(), vq9::TableStatus::ok);
}

// The three RUMs differ on purpose: one with all kinds of diagnosis and one act, one with neither
// DR nor act, and one with a blank DA-free start of padding in its DP and a repeated act. Nothing
// may be merged at this stage.
TEST(BuildStayArrays, GathersDiagnosesAndActsRumAfterRum) {
    Rum r0 = diag_rum("K358", "E119", {"I10", "J189"});
    CcamAct a;
    a.code = "HLFA0160";
    a.count = "02";
    r0.ccam_acts = {a};
    Rum r1 = diag_rum("S0600+1", "", {});
    Rum r2 = diag_rum("K35+++", "N390", {"R51"});
    a.code = "ZCQK0020";
    a.count = "  ";
    r2.ccam_acts = {a, a};
    const BuiltStay s({r0, r1, r2});
    const vq9::Stay& st = s.stay;

    // A missing DR still takes a slot, so within a RUM the DP is at offset 0, the DR at 1 and the
    // DAs from 2. The codes lose everything from the first plus sign: "S0600+1" is held as "S0600
    // ".
    EXPECT_EQ(st.diags, six("K358") + six("E119") + six("I10") + six("J189") + six("S0600") +
                            six("") + six("K35") + six("N390") + six("R51"));
    // One entry more than there are RUMs: RUM r owns the indexes from first_diag[r] up to, not
    // including, first_diag[r + 1]. The RUMs hold 4, 2 and 3 diagnoses, hence 0, 4, 6 and the
    // closing 9.
    EXPECT_EQ(st.first_diag, (std::vector<std::int32_t>{0, 4, 6, 9}));
    EXPECT_EQ(st.acts, "HLFA0160ZCQK0020ZCQK0020");
    // Two characters per act, parallel to the codes. A blank count stays blank here, and the
    // repeated act keeps its own entry.
    EXPECT_EQ(st.act_counts, "02    ");
    // RUM 1 has no act, so its start equals the start of RUM 2 and its range, 1 to 1, is empty.
    EXPECT_EQ(st.first_act, (std::vector<std::int32_t>{0, 1, 1, 3}));
    EXPECT_EQ(st.diag_info.size(), 9u);
    EXPECT_EQ(st.act_info.size(), 3u);
}

// Version "012" selects the CDAM kind, whose codes have four characters. Act 1 is then characters
// 4 to 7 of the codes and characters 2 to 3 of the counts; slicing by the CCAM length would give
// other text.
TEST(BuildStayArrays, CdamActsKeepTheirFourCharacterCodes) {
    Rum r;
    r.version = "012";
    r.cdam_acts = {CdamAct{"K483", "  "}, CdamAct{"A100", "12"}};
    const BuiltStay s({r});
    EXPECT_EQ(s.stay.acts, "K483A100");
    EXPECT_EQ(s.stay.act_counts, "  12");
    EXPECT_EQ(s.stay.act(1), "A100");
    EXPECT_EQ(s.stay.act_count_text(1), "12");
}

TEST(LookUpCodes, UsesTheFirstRumsSexForEveryDiagnosis) {
    struct Case {
        const char* name;
        std::string first_sex, second_sex;
        std::uint8_t want;  // byte 1 of O800's row
    };
    // The two RUMs carry different sexes in each case, so a look-up that used each RUM's own sex
    // would fail on the second one.
    const Case cases[] = {
        {"female first RUM reads the second row", "2", "1", 2},
        {"male first RUM reads the first row", "1", "2", 1},
        {"blank sex reads the first row", " ", "2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r0 = diag_rum("O800", "", {});
        r0.sex = c.first_sex;
        Rum r1 = diag_rum("O800", "", {});
        r1.sex = c.second_sex;
        const BuiltStay s({r0, r1});
        EXPECT_EQ(vq9::row_byte(s.stay.diag_info[0].row, 1), c.want);
        // Index 2 is the DP of the second RUM, as the first RUM fills 0 with its DP and 1 with its
        // blank DR.
        EXPECT_EQ(vq9::row_byte(s.stay.diag_info[2].row, 1), c.want);
    }
}

TEST(LookUpCodes, CcamActsGetTheirRowAndValidity) {
    // HLFA0160 is in the tables with both dates, while QQQQ9990 is absent from them, so the two
    // acts cover the found and the not-found path in one stay.
    const BuiltStay s(ccam_rums({{"K358", "", "01012024", "03012024", {"HLFA0160", "QQQQ9990"}}}));
    EXPECT_EQ(vq9::row_byte(s.stay.act_info[0].row, 0), 128);
    EXPECT_EQ(s.stay.act_info[0].first_day, common::day_number("01012020"));
    EXPECT_EQ(s.stay.act_info[0].last_day, common::day_number("31122030"));
    // An unknown code is never valid.
    EXPECT_EQ(vq9::row_byte(s.stay.act_info[1].row, 0), 0);
    EXPECT_EQ(s.stay.act_info[1].first_day, 0);
    EXPECT_EQ(s.stay.act_info[1].last_day, 0);
}

TEST(LookUpCodes, CdamActsAreValidAtEveryDateUnlessUnknown) {
    Rum r;
    r.version = "012";
    r.cdam_acts = {CdamAct{"K483", "01"}, CdamAct{"Q999", "01"}};
    const BuiltStay s({r});
    EXPECT_EQ(vq9::row_byte(s.stay.act_info[0].row, 0), 128);
    EXPECT_EQ(s.stay.act_info[0].first_day, 0);
    // The CDAM source entries have no dates, so a known code gets the fixed range 0 to 32500. An
    // unknown one also starts at 0, and only its last day, 0, tells it apart in the range.
    EXPECT_EQ(s.stay.act_info[0].last_day, 32500);
    EXPECT_EQ(vq9::row_byte(s.stay.act_info[1].row, 0), 0);
    EXPECT_EQ(s.stay.act_info[1].last_day, 0);
}

TEST(Stay, RumOfActSkipsRumsWithoutActs) {
    const BuiltStay s(ccam_rums({{"K358", "", "01012024", "02012024", {"HLFA0160", "ZCQK0020"}},
                                 {"K358", "", "02012024", "03012024", {}},
                                 {"K358", "", "03012024", "04012024", {"ZCQK0020"}}}));
    EXPECT_EQ(s.stay.rum_of_act(0), 0);
    EXPECT_EQ(s.stay.rum_of_act(1), 0);
    // Here first_act is 0, 2, 2, 3, so act 2 is the start of both RUM 1 and RUM 2. The search must
    // pass over the empty RUM 1 instead of stopping at the first matching start.
    EXPECT_EQ(s.stay.rum_of_act(2), 2);
    EXPECT_EQ(s.stay.rum_of_act(3), -1);  // beyond the last act
}

TEST(Stay, ReleaseFreesEveryArray) {
    BuiltStay s(ccam_rums({{"K358", "E119", "01012024", "03012024", {"HLFA0160"}}}));
    vq9::Stay& st = s.stay;
    // These three steps fill the durations, the operated flags and the two retained lists, so that
    // the checks below concern arrays that had been in use.
    st.main_rum = vq9::choose_main_rum(st);
    vq9::build_retained_diags(st, st.main_rum);
    vq9::build_act_list(st);
    ASSERT_EQ(st.unit_days[0], 2);
    st.texts.push_back("a RUM text");
    st.release();
    EXPECT_EQ(st.rum_count, 0);
    // Capacity is checked, not size: a vector that was only cleared would report size 0 and still
    // hold its memory.
    EXPECT_EQ(st.records.capacity(), 0u);
    // The texts, durations and flags are held in the stay object: emptied and zeroed.
    EXPECT_EQ(st.texts.size(), 0u);
    // Indexing beyond size() reads the fixed storage inside the stay object, so this shows that
    // the slot itself was reset and not merely the count.
    EXPECT_EQ(st.texts[0].data(), nullptr);
    EXPECT_EQ(st.diags.size(), 0u);
    EXPECT_EQ(st.first_diag.capacity(), 0u);
    EXPECT_EQ(st.first_act.capacity(), 0u);
    EXPECT_EQ(st.diag_info.capacity(), 0u);
    EXPECT_EQ(st.act_info.capacity(), 0u);
    EXPECT_EQ(st.unit_days.size(), 0u);
    EXPECT_EQ(st.unit_days[0], 0);
    EXPECT_EQ(st.operated.size(), 0u);
    EXPECT_EQ(st.operated[0], 0);
    EXPECT_EQ(st.retained_diags.capacity(), 0u);
    EXPECT_EQ(st.retained_acts.capacity(), 0u);
}

TEST(Stay, ClearLeavesNoTextDurationOrFlag) {
    BuiltStay s(ccam_rums({{"K358", "E119", "01012024", "04012024", {}}, {"K358", "E119", "04012024", "05012024", {}}}));
    vq9::Stay& st = s.stay;
    // Choosing the main RUM is what writes unit_days. Without this call the checks after clear()
    // would pass on slots that were never set.
    st.main_rum = vq9::choose_main_rum(st);
    ASSERT_EQ(st.unit_days.size(), 2u);
    ASSERT_EQ(st.unit_days[0], 3);
    st.texts.push_back("a RUM text");
    st.clear();
    EXPECT_EQ(st.texts.size(), 0u);
    EXPECT_EQ(st.texts[0].data(), nullptr);
    EXPECT_EQ(st.unit_days.size(), 0u);
    EXPECT_EQ(st.operated.size(), 0u);
    EXPECT_EQ(st.unit_days[0], 0);
    // The second unit lasted 1 day before the call, so both slots had a value to lose, not just
    // the first.
    EXPECT_EQ(st.unit_days[1], 0);
}

TEST(PerRum, HoldsAtMostOneValuePerRum) {
    vq9::PerRum<std::int32_t> v;
    // Asking for more values than there is room for is cut to kMaxRums without an error, so a
    // caller can learn of the cut only from size().
    v.assign(vq9::kMaxRums + 5, 7);
    EXPECT_EQ(v.size(), static_cast<std::size_t>(vq9::kMaxRums));
    EXPECT_EQ(v[vq9::kMaxRums - 1], 7);
    v.assign(2, 1);  // a shorter stay leaves nothing of the longer one
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[vq9::kMaxRums - 1], 0);
    v.push_back(5);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.back(), 5);
    v.assign(vq9::kMaxRums, 1);
    v.push_back(9);  // no room: not kept, nothing written past the end
    EXPECT_EQ(v.size(), static_cast<std::size_t>(vq9::kMaxRums));
    EXPECT_EQ(v.back(), 1);
}

// A later unit replaces the kept one when its group ranks higher. The groups run: operated outside
// Z, operated in Z, not operated outside Z, not operated in Z. Within a group the longer unit
// wins. At equal durations the later one wins, unless the kept unit has a DR and the later one has
// none.
TEST(ChooseMainRum, ByGroupDurationAndRelatedDiagnosis) {
    struct Case {
        const char* name;
        std::vector<Unit> units;
        int want;
    };
    // In the capped cases, 01011990 to 09021994 is 1500 days and 01012020 to 26092022 is 999. The
    // cap makes them equal, so the DR decides. Compared uncapped, the 1500-day unit would win both
    // times and both expected results would change.
    const Case cases[] = {
        {"equal durations, both operated, only the second has a DR",
         {{"K358", "", "01012024", "03012024", {"HLFA0160"}},
          {"K800", "E119", "03012024", "05012024", {"HLFA0160"}}},
         1},
        {"equal durations, both operated, neither has a DR",
         {{"K358", "", "01012024", "03012024", {"HLFA0160"}},
          {"K800", "", "03012024", "05012024", {"HLFA0160"}}},
         1},
        {"equal durations, both operated, only the first has a DR",
         {{"K358", "E119", "01012024", "03012024", {"HLFA0160"}},
          {"K800", "", "03012024", "05012024", {"HLFA0160"}}},
         0},
        {"equal durations, both have a DR",
         {{"K358", "E119", "01012024", "03012024", {}}, {"K800", "I10", "03012024", "05012024", {}}},
         1},
        {"a unit without a DR does not displace an earlier one with a DR",
         {{"K358", "", "01012024", "03012024", {}},
          {"K800", "E119", "03012024", "05012024", {}},
          {"K810", "", "05012024", "07012024", {}}},
         1},
        {"an operated unit of one day beats a non-operated unit of ten days",
         {{"K358", "", "01012024", "11012024", {}}, {"K800", "", "11012024", "12012024", {"HLFA0160"}}},
         1},
        {"the same, operated unit first",
         {{"K800", "", "01012024", "02012024", {"HLFA0160"}}, {"K358", "", "02012024", "12012024", {}}},
         0},
        {"all DPs in Z and no operated unit: the longest wins",
         {{"Z511", "", "01012024", "03012024", {}},
          {"Z512", "", "03012024", "08012024", {}},
          {"Z513", "", "08012024", "11012024", {}}},
         1},
        {"an operated unit with a Z DP beats a non-operated unit",
         {{"K358", "", "01012024", "11012024", {}}, {"Z511", "", "11012024", "12012024", {"HLFA0160"}}},
         1},
        {"an operated unit outside Z beats an operated unit with a Z DP",
         {{"Z511", "", "01012024", "11012024", {"HLFA0160"}}, {"K358", "", "11012024", "12012024", {"HLFA0160"}}},
         1},
        {"a lower-case z counts as Z",
         {{"z511", "", "01012024", "11012024", {"HLFA0160"}}, {"K358", "", "11012024", "12012024", {"HLFA0160"}}},
         1},
        {"an act with byte 23 bit 128 does not make the unit operated",
         {{"K358", "", "01012024", "02012024", {"DEQP0030"}}, {"K800", "", "02012024", "05012024", {}}},
         1},
        {"an act outside the operating room does not make the unit operated",
         {{"K358", "", "01012024", "02012024", {"ZCQK0020"}}, {"K800", "", "02012024", "05012024", {}}},
         1},
        {"a not-operated Z unit loses to any unit outside Z",
         {{"K358", "", "01012024", "02012024", {}}, {"Z511", "", "02012024", "12012024", {}}},
         0},
        {"a longer later unit replaces the kept one",
         {{"K358", "E119", "01012024", "06012024", {}}, {"K800", "", "06012024", "12012024", {}}},
         1},
        {"a shorter later unit with a DR does not",
         {{"K358", "", "01012024", "06012024", {}}, {"K800", "E119", "06012024", "10012024", {}}},
         0},
        {"durations are capped at 999 days before they are compared",
         {{"K358", "", "01011990", "09021994", {}}, {"K800", "E119", "01012020", "26092022", {}}},
         1},
        {"the same, the capped unit having the DR",
         {{"K358", "E119", "01012020", "26092022", {}}, {"K800", "", "01011990", "09021994", {}}},
         0},
        {"a single unit",
         {{"Z511", "", "01012024", "01012024", {}}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Not const, because choose_main_rum writes the durations and operated flags into the stay
        // while it compares the units.
        BuiltStay s(ccam_rums(c.units));
        EXPECT_EQ(vq9::choose_main_rum(s.stay), c.want);
    }
}

TEST(ChooseMainRum, SetsDurationsAndOperatedFlags) {
    // In the first unit the operating-room act comes second, so the flag must not depend on the
    // first act alone. The second unit's only act is the one excluded by byte 23, and the third
    // lasts 1500 days.
    BuiltStay s(ccam_rums({{"K358", "", "01012024", "03012024", {"ZCQK0020", "HLFA0160"}},
                           {"K800", "", "03012024", "13012024", {"DEQP0030"}},
                           {"K810", "", "01011990", "09021994", {}}}));
    // The returned index is left unused; this test is about what the call stores in the stay.
    vq9::choose_main_rum(s.stay);
    EXPECT_EQ(std::vector<std::int32_t>(s.stay.unit_days.begin(), s.stay.unit_days.end()),
              (std::vector<std::int32_t>{2, 10, 999}));
    EXPECT_EQ(std::vector<std::uint8_t>(s.stay.operated.begin(), s.stay.operated.end()),
              (std::vector<std::uint8_t>{1, 0, 0}));
}

// The list runs: DP and DR of the main unit, DPs of the other units, then the remaining diagnoses
// in stay order. The U to Y filter leaves DPs of other units alone, and repeats are dropped
// against what is already listed.
TEST(BuildRetainedDiags, ListsEachDiagnosisOnce) {
    struct Case {
        const char* name;
        std::vector<Rum> rums;
        // Given by the case instead of being chosen, so the list rules are tested apart from the
        // choice of main RUM.
        int main_rum;
        std::vector<std::string> want;
    };
    // In the case with three units and main RUM 1, the stay holds A010, blank, E119, K358, blank,
    // I10, A010, blank, J189. The retained indexes are 3, 4, 0, 2, 5, 8: the second A010 is
    // dropped, and E119 of unit 0 precedes I10 of the main unit.
    const Case cases[] = {
        {"a DR equal to the DP is blanked but keeps its place",
         {diag_rum("K358", "K358", {})}, 0, {"K358", ""}},
        {"duplicates are listed once",
         {diag_rum("K358", "E119", {"K358", "E119", "I10", "I10"})}, 0, {"K358", "E119", "I10"}},
        {"U to Y codes and blank codes are left out",
         {diag_rum("K358", "", {"V0123", "U071", "W19", "X59", "Y99", "", "I10"})}, 0, {"K358", "", "I10"}},
        {"only capital letters U to Y are left out",
         {diag_rum("K358", "", {"v0123", "I10"})}, 0, {"K358", "", "v0123", "I10"}},
        {"the DPs of the other units come before any other diagnosis",
         {diag_rum("A010", "", {"E119"}), diag_rum("K358", "", {"I10"}), diag_rum("A010", "", {"J189"})},
         1,
         {"K358", "", "A010", "E119", "I10", "J189"}},
        {"the DR of another unit is retained like its DAs",
         {diag_rum("K358", "", {}), diag_rum("K800", "E119", {"I10"})}, 0, {"K358", "", "K800", "E119", "I10"}},
        {"a DP of another unit equal to the main DR is not repeated",
         {diag_rum("K358", "E119", {}), diag_rum("E119", "", {})}, 0, {"K358", "E119"}},
        {"a DP of another unit beginning with V is retained",
         {diag_rum("K358", "", {}), diag_rum("V0123", "", {})}, 0, {"K358", "", "V0123"}},
        {"a DP of another unit equal to the main DP is not repeated",
         {diag_rum("K358", "K358", {"I10"}), diag_rum("K358", "", {})}, 0, {"K358", "", "I10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltStay s(c.rums);
        vq9::build_retained_diags(s.stay, c.main_rum);
        EXPECT_EQ(s.retained_texts(), sixes(c.want));
        // Fatal, because entries 0 and 1 are read next. Even a main unit without a DR must yield
        // both.
        ASSERT_GE(s.stay.retained_diags.size(), 2u);
        // Entries 0 and 1 are the main unit's DP and DR, whatever their text.
        const auto first = s.stay.first_diag[static_cast<std::size_t>(c.main_rum)];
        EXPECT_EQ(s.stay.retained_diags[0], first);
        // The DR is identified by its position right after the DP, so consumers can rely on entry
        // 1 even when its text is blank.
        EXPECT_EQ(s.stay.retained_diags[1], first + 1);
    }
}

TEST(BuildRetainedDiags, BlankedDrKeepsItsLookedUpRow) {
    BuiltStay s({diag_rum("K358", "K358", {})});
    vq9::build_retained_diags(s.stay, 0);
    EXPECT_EQ(s.stay.diag(1), six(""));
    // The look-up ran in the constructor, before the DR was blanked, and the row is not cleared
    // with the text. Byte 2 is still 4, from K358. Looking the codes up again after this step
    // would lose that.
    EXPECT_EQ(vq9::row_byte(s.stay.diag_info[1].row, 2), 4);
}

// The diag_list text of a stay after the steps that lead to it.
struct Listed {
    std::string text;
    std::int32_t count;
};

// The act list is not built and the stay length is passed as 0, since callers look only at the
// diagnosis list.
Listed diag_list_of(BuiltStay& s, int main_rum) {
    vq9::build_retained_diags(s.stay, main_rum);
    InfoLists lists;
    vq9::fill_stay_info(s.stay, 0, lists.info);
    // The std::string in the result is copied from the list before `lists` is destroyed and frees
    // it. Returning the raw pointer would hand out freed memory. The copy also relies on the list
    // ending in a null character.
    return {lists.info.diag_list, lists.info.diag_count};
}

std::string joined(const std::vector<std::string>& codes) {
    std::string out;
    for (const std::string& c : codes) out += six(c);
    return out;
}

// Extra codes follow the retained ones. They are the V to Y codes of the whole stay, each once,
// with a lower-case v counted too. They are compared with each other and not with the retained
// part, so a retained V code can appear twice.
TEST(FillStayInfo, DiagnosisListWithExtraExternalCauses) {
    struct Case {
        const char* name;
        std::vector<Rum> rums;
        int main_rum;
        std::vector<std::string> want;
    };
    // In the last case the DR Y99 is retained as entry 1. The scan over the stay then meets Y99,
    // X59, W19, Y99 and adds the first three, which gives five entries in all.
    const Case cases[] = {
        {"a DR equal to the DP is written as six blanks", {diag_rum("K358", "K358", {})}, 0, {"K358", ""}},
        {"a V code of two units is listed once as an extra code",
         {diag_rum("K358", "", {"V0123"}), diag_rum("K800", "", {"V0123", "W19"})},
         0,
         {"K358", "", "K800", "V0123", "W19"}},
        {"a V DP of another unit is retained and listed again as an extra code",
         {diag_rum("K358", "", {}), diag_rum("V0123", "", {})}, 0, {"K358", "", "V0123", "V0123"}},
        {"U codes are no external causes",
         {diag_rum("K358", "", {"U071", "X59"})}, 0, {"K358", "", "X59"}},
        {"a lower-case v code is retained and also listed as an extra code",
         {diag_rum("K358", "", {"v0123"})}, 0, {"K358", "", "v0123", "v0123"}},
        {"extra codes keep the order of the stay's diagnoses",
         {diag_rum("K358", "Y99", {"X59", "W19", "Y99"})}, 0, {"K358", "Y99", "Y99", "X59", "W19"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltStay s(c.rums);
        const Listed got = diag_list_of(s, c.main_rum);
        EXPECT_EQ(got.text, joined(c.want));
        // The count is in entries, not characters: the text is six times as long.
        EXPECT_EQ(got.count, static_cast<std::int32_t>(c.want.size()));
    }
}

TEST(FillStayInfo, AtMostTwentyExtraCodes) {
    std::vector<std::string> das;
    // V000 to V024, five more than the limit. As DAs they are not retained, so they reach the list
    // only as extra codes.
    for (int i = 0; i < 25; ++i) das.push_back(numbered_code('V', i));
    BuiltStay s({diag_rum("K358", "", das)});
    const Listed got = diag_list_of(s, 0);
    // DP, blank DR and 20 extra codes make 22. The check is fatal because the substr calls below
    // need a text of that length.
    ASSERT_EQ(got.count, 22);
    // Offset 12 skips the DP and the DR, six characters each.
    EXPECT_EQ(got.text.substr(12, 6), six(numbered_code('V', 0)));
    EXPECT_EQ(got.text.substr(got.text.size() - 6), six(numbered_code('V', 19)));
}

TEST(FillStayInfo, ExtraCodesStopAtNinetyNineEntries) {
    struct Case {
        const char* name;
        int retained_das;  // distinct DAs retained after the DP and the DR
        int v_codes;       // distinct V codes among the DAs
        int want_count;
    };
    // With 95 DAs, 2 + 95 = 97 entries are retained and 99 - 97 leaves room for V000 and V001
    // only. With 90 DAs, 92 + 4 = 96 stays under the cap, so all four extra codes fit.
    const Case cases[] = {
        {"97 retained: two of four extra codes fit", 95, 4, 99},
        {"98 retained: one extra code fits", 96, 3, 99},
        {"99 retained: no extra code", 97, 2, 99},
        {"below the cap every extra code is listed", 90, 4, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> das;
        // The V codes are put before the A codes among the DAs, yet must come out after them all,
        // which shows that the extra codes are added in a separate pass.
        for (int i = 0; i < c.v_codes; ++i) das.push_back(numbered_code('V', i));
        for (int i = 0; i < c.retained_das; ++i) das.push_back(numbered_code('A', i));
        BuiltStay s({diag_rum("K358", "E119", das)});
        const Listed got = diag_list_of(s, 0);
        EXPECT_EQ(got.count, c.want_count);
        ASSERT_EQ(got.text.size(), static_cast<std::size_t>(c.want_count) * 6);
        // The entries left after the DP, the DR and the retained DAs. For the first case this is
        // 99 - 2 - 95 = 2, and the second extra code starts at character (2 + 95 + 1) * 6 = 588.
        const int extras = c.want_count - 2 - c.retained_das;
        for (int i = 0; i < extras; ++i)
            EXPECT_EQ(got.text.substr(static_cast<std::size_t>(2 + c.retained_das + i) * 6, 6),
                      six(numbered_code('V', i)));
    }
}

TEST(FillStayInfo, CcamListHoldsEveryActZoneOfTheRumTexts) {
    std::vector<Rum> rums = ccam_rums({{"K358", "", "01012024", "02012024", {}},
                                       {"K800", "", "02012024", "03012024", {}},
                                       {"K810", "", "03012024", "04012024", {}}});
    CcamAct a;
    a.date = "01012024";
    a.code = "HLFA0160";
    a.rest = "ABCDEFG";
    rums[0].ccam_acts.push_back(a);
    // Date, check and rest carry over from the act above; only the count changes.
    a.count = "03";  // the same code again: merged in the retained acts only
    rums[0].ccam_acts.push_back(a);
    a.date = "03012024";
    a.code = "ZCQK0020";
    a.check = "2";
    a.rest = "1234567";
    a.count = "  ";
    rums[2].ccam_acts.push_back(a);
    // A DA and a DAD are added so that the act zones have to be found in a text that also holds
    // other repeated zones.
    rums[0].das = {"I10"};
    rums[0].dads = {"R51"};

    BuiltStay s(rums);
    vq9::Stay& st = s.stay;
    st.main_rum = vq9::choose_main_rum(st);
    vq9::build_retained_diags(st, st.main_rum);
    vq9::build_act_list(st);
    InfoLists lists;
    vq9::fill_stay_info(st, 3, lists.info);

    // Each zone has 26 characters: date 8, code 8, check 1, rest 7, count 2. The repeated HLFA0160
    // is written twice with its own count, and a blank count is copied as blanks, unlike in the
    // CDAM list.
    const std::string want = "01012024HLFA01601ABCDEFG01"
                             "01012024HLFA01601ABCDEFG03"
                             "03012024ZCQK002021234567  ";
    EXPECT_EQ(lists.info.act_count, 3);
    EXPECT_EQ(std::string(lists.info.act_list), want);
}

TEST(FillStayInfo, CdamListHoldsTheRetainedActs) {
    Rum r;
    r.version = "012";
    r.cdam_acts = {CdamAct{"K483", "  "}, CdamAct{"A100", "03"}, CdamAct{"K483", "02"},
                   CdamAct{"Q999", "01"}, CdamAct{"B200", "  "}};
    BuiltStay s({r});
    vq9::Stay& st = s.stay;
    st.main_rum = vq9::choose_main_rum(st);
    vq9::build_retained_diags(st, st.main_rum);
    // For CDAM the list comes from the retained acts, so this step must precede fill_stay_info.
    vq9::build_act_list(st);
    InfoLists lists;
    vq9::fill_stay_info(st, 2, lists.info);
    // K483 absorbs its repeat (1 + 2), the unknown Q999 is never valid, and a
    // blank count is written "01".
    EXPECT_EQ(lists.info.act_count, 3);
    // Six characters per act, a four-character code and a two-digit count: K483 03, A100 03, B200
    // 01. The merged K483 keeps the place of its first occurrence.
    EXPECT_EQ(std::string(lists.info.act_list), "K48303A10003B20001");
}

TEST(FillStayInfo, AgesLengthAndEmptyActList) {
    BuiltStay s({diag_rum("K358", "", {})});
    vq9::Stay& st = s.stay;
    // Building the stay does not set the ages here, so the test sets them itself. Zero years with
    // 17 days shows that the days are passed on separately.
    st.age_years = 0;
    st.age_days = 17;
    vq9::choose_main_rum(st);
    vq9::build_retained_diags(st, 0);
    vq9::build_act_list(st);
    struct Case {
        std::int32_t length, want;
    };
    // The lengths lie on both sides of the limit: 998 and 999 pass unchanged and 1200 is cut to
    // 999.
    for (const Case c : {Case{0, 0}, Case{998, 998}, Case{999, 999}, Case{1200, 999}}) {
        SCOPED_TRACE(c.length);
        // A new holder for each pass, as each call hands over newly allocated lists that must be
        // freed before the next.
        InfoLists lists;
        vq9::fill_stay_info(st, c.length, lists.info);
        EXPECT_EQ(lists.info.age_years, 0);
        EXPECT_EQ(lists.info.age_days, 17);
        EXPECT_EQ(lists.info.stay_length, c.want);
        EXPECT_EQ(lists.info.act_count, 0);
        // A stay without acts must still give an allocated, empty list. The check is fatal because
        // building a std::string from a null pointer is undefined.
        ASSERT_NE(lists.info.act_list, nullptr);
        EXPECT_EQ(std::string(lists.info.act_list), "");
    }
}

}  // namespace

namespace {

// Two stays built from the same RUMs, the second with every record cut to
// one character short of its fixed part: the stay facts read none of the last
// characters (the related diagnosis), so both must give the same facts, the
// first read in place, the second field by field.
void expect_facts_read_in_place_as_by_field(const std::vector<Rum>& rums) {
    BuiltStay whole(rums);
    BuiltStay cut(rums);
    // The cut comes after construction, so the stay arrays of both objects were gathered from
    // whole records and only derive_facts sees the short ones.
    for (std::string& r : cut.stay.records) r.resize(vq9::kRecord9.width - 1);
    // The age is an input that derive_facts passes on, so it is set by hand in both stays and
    // checked at the end against 41.
    for (vq9::Stay* s : {&whole.stay, &cut.stay}) s->age_years = 41;
    const vq9::StayFacts a = vq9::derive_facts(whole.stay);
    const vq9::StayFacts b = vq9::derive_facts(cut.stay);
    EXPECT_EQ(a.exit_mode, b.exit_mode);
    EXPECT_EQ(a.exit_destination, b.exit_destination);
    EXPECT_EQ(a.entry_mode, b.entry_mode);
    EXPECT_EQ(a.first_destination, b.first_destination);
    EXPECT_EQ(a.position58, b.position58);
    EXPECT_EQ(a.sex, b.sex);
    EXPECT_EQ(a.weight, b.weight);
    EXPECT_EQ(a.sessions, b.sessions);
    EXPECT_EQ(a.igs, b.igs);
    EXPECT_EQ(a.length_of_stay, b.length_of_stay);
    EXPECT_EQ(a.stay_kind, b.stay_kind);
    EXPECT_EQ(a.age_years, 41);
    EXPECT_EQ(b.age_years, 41);
}

}  // namespace

TEST(StayFacts, ReadInPlaceAsFieldByField) {
    struct Case {
        std::string weight, sessions, igs, exit_mode, destination, entry_mode, exit_date;
        std::int32_t want_weight, want_sessions, want_igs, want_kind;
    };
    // Numbers are read from the left: leading blanks are skipped and reading ends at the first
    // character that is no digit. " 980" gives 980, "12 4" gives 12, "7x1" gives 7, and "ab12" or
    // a blank field gives 0.
    const Case cases[] = {
        {"    ", "00", "000", "8", " ", "8", "03012024", 0, 0, 0, 1},
        {"3250", "03", "045", "7", "1", "6", "03012024", 3250, 3, 45, 2},
        {" 980", " 2", " 12", "9", " ", "0", "01012024", 980, 2, 12, 8},
        {"12 4", "1 ", "7x1", "x", "5", " ", "01012024", 12, 1, 7, 8},
        {"ab12", "  ", "   ", "6", "x", "7", "02012024", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight + "/" + c.sessions + "/" + c.igs);
        Rum r;
        r.weight = c.weight;
        r.sessions = c.sessions;
        r.igs = c.igs;
        r.exit_mode = c.exit_mode;
        r.destination = c.destination;
        r.entry_mode = c.entry_mode;
        r.exit_date = c.exit_date;
        expect_facts_read_in_place_as_by_field({r});
        // A fresh stay, since the helper only compares the two ways of reading. The expected
        // values are checked here, so both ways being wrong alike would still be noticed.
        BuiltStay s({r});
        const vq9::StayFacts f = vq9::derive_facts(s.stay);
        EXPECT_EQ(f.weight, c.want_weight);
        EXPECT_EQ(f.sessions, c.want_sessions);
        EXPECT_EQ(f.igs, c.want_igs);
        EXPECT_EQ(f.stay_kind, c.want_kind);
        // Two RUMs: the entry of the first, the exit of the last, the highest IGS.
        Rum second = r;
        // The second unit starts on the day the first ends, so the two form one continuous stay.
        second.entry_date = c.exit_date;
        second.exit_date = "09012024";
        // Higher than the IGS of each case, the largest being 45, so the highest value has to come
        // from the second RUM.
        second.igs = "050";
        expect_facts_read_in_place_as_by_field({r, second});
    }
}
