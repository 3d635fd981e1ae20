// The demo classification (data/demo/classification.json) through the
// exported libvq9: one stay per GHM of its tree, as data/demo/README.md lists
// them, with the GHS and the supplements the demo tables give.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vq9_library.h"
#include "tools/tablekit/tablekit.h"

namespace {

using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;

// The default RUM of the builder: a patient born on 15 June 1970 (53 at
// entry), a man, home to home from 1 to 3 January 2024 (2 days), DP K358.

CcamAct act(const char* code, const char* date = "02012024", const char* count = "01") {
    // The fields not set here keep the defaults of CcamAct. The default date, 2 January 2024,
    // falls inside the builder's stay of 1 to 3 January, so a row that keeps those dates need not
    // give one.
    CcamAct a;
    a.code = code;
    a.date = date;
    // The count is two-digit text and stands for repeated acts: the heart failure row passes "02"
    // for a single act entry and expects dialysis_acts to be 2.
    a.count = count;
    return a;
}

// Replaces the CCAM acts of the RUM; it does not append to them. The RUM is taken by value, so a
// shared one such as appendectomy can be passed without being changed.
Rum with_acts(Rum r, std::vector<CcamAct> acts) {
    r.ccam_acts = std::move(acts);
    return r;
}

// Only the DP differs from the builder's default RUM, so a row built this way tests what the
// diagnosis alone leads to for a man of 53 who stays 2 days.
Rum dp(const char* code) {
    Rum r;
    r.dp = code;
    return r;
}

// Adds codes in das beside the DP. Rows often pair this with the plain dp() stay to show the
// effect of one extra code: A09 alone gives 06M04W, and with J189 it gives 06M04V.
Rum dp_da(const char* code, std::vector<std::string> das) {
    Rum r = dp(code);
    r.das = std::move(das);
    return r;
}

// Moves the stay to other dates, written as DDMMYYYY text. Apply it outside with_acts(), because
// it can only redate acts that the RUM already holds.
Rum days(Rum r, const char* entry, const char* exit) {
    r.entry_date = entry;
    r.exit_date = exit;
    // An act left on its default date could fall outside the new stay: for a day case on 1
    // January, 2 January is after the exit. This overwrites any date given to act(), and leaves
    // cdam_acts alone.
    for (CcamAct& a : r.ccam_acts) a.date = entry;
    return r;
}

// Sets the age through the birth date. The default entry is 1 January 2024, before a June
// birthday, so 15061948 gives 75 (2024 - 1948 - 1) and 15062013 gives 10.
Rum born(Rum r, const char* birth) {
    r.birth_date = birth;
    return r;
}

// A newborn born on the day of entry, with a weight in grams ("" for blank).
Rum newborn(const char* code, const char* weight) {
    Rum r = dp(code);
    // Same day as the builder's default entry, so the age is 0 days. Wrapping the result in born()
    // overrides it: 01112023 makes the child 61 days old, and that row expects code 24.
    r.birth_date = "01012024";
    r.weight = weight;
    return r;
}

// A session stay of one RUM over `entry` to `exit` with `sessions` sessions.
Rum sessions(const char* code, const char* count, const char* entry, const char* exit,
             std::vector<CcamAct> acts) {
    // Unlike days(), this does not redate the acts, so callers must give act() a date within the
    // stay themselves. The acts may also be empty, as in the row that puts sessions on K358 and
    // expects code 26.
    Rum r = dp(code);
    r.sessions = count;
    r.entry_date = entry;
    r.exit_date = exit;
    r.ccam_acts = std::move(acts);
    return r;
}

// Two units: a medical unit for 2 days, then `second` from 3 January on.
std::vector<Rum> transferred(Rum first, Rum second) {
    // The first unit must end on the day the second begins, and the exit mode and destination here
    // mirror the entry mode and provenance set below. Together the units run from 1 to 4 January,
    // which is the stay_length of 3 that the row checks.
    first.exit_date = "03012024";
    first.exit_mode = "6";
    first.destination = "1";
    second.entry_date = "03012024";
    second.exit_date = "04012024";
    second.entry_mode = "6";
    second.provenance = "1";
    // The default act date, 2 January, is before this unit's entry, so its acts move to the day of
    // transfer. The first unit's acts can keep the default, which lies within 1 to 3 January.
    for (CcamAct& a : second.ccam_acts) a.date = "03012024";
    // The order counts: the position in this vector becomes the index in grp_input::rum, and
    // main_rum is checked against it.
    return {first, second};
}

// One row of the table: the stay to group and what the library must answer. The rows are filled by
// position, so a new member belongs at the end with a default, as `more` has.
struct DemoCase {
    const char* name;
    std::vector<Rum> rums;
    // The CMD and the rest of the GHM in one string, compared with res.cmd and res.ghm joined.
    const char* ghm;
    // The value grp returns. Nonzero does not by itself mean the stay failed to group: the rows
    // with 74, 78, 87 and 92 still expect an ordinary GHM and GHS, while those with 21 to 27
    // expect 90Z00Z.
    int return_code;
    // "9999" is expected with the 90Z00Z rows, and also for the cosmetic day case, which reaches a
    // real GHM but has no GHS.
    const char* ghs;
    // Optional checks on fields the other columns do not cover, such as act counts or unit days.
    // It stays empty when a row leaves it out, so it must be tested before it is called.
    std::function<void(const grp_result&, const ghs_result&, const stay_info&)> more = nullptr;
};

// Builds the table. Stays that need a field no helper sets are prepared first as named RUMs.
// Several rows may share a GHM, but removing the only row of one lowers the count of distinct GHMs
// that the test checks at its end.
std::vector<DemoCase> demo_cases() {
    const Rum appendectomy = with_acts(dp("K358"), {act("HHFA0160")});
    Rum cdam_appendectomy = dp("K358");
    // The CdAM row changes the record version along with the act list and carries no CCAM act, yet
    // expects the same 06C09W and 2001 as the appendectomy coded in CCAM.
    cdam_appendectomy.version = "012";
    cdam_appendectomy.cdam_acts = {CdamAct{"H061", "01"}};
    Rum died = dp("I219");
    // With the same DP I219, this exit mode is what moves the expected GHM from 05M04W to 05M04Z.
    died.exit_mode = "9";
    Rum heart_failure_icu = dp("I500");
    // Three-digit text for a score of 35. The row expects 05M09S, where the same DP without it
    // gives 05M09W.
    heart_failure_icu.igs = "035";
    Rum palliative_unit = dp("Z515");
    // The same code 08 is used in two different fields: here as the unit type, expecting GHS 7957,
    // and below as second_type, expecting 7958. With neither, the GHS is 7956; the GHM is 23Z02Z
    // in all three rows.
    palliative_unit.unit_type = "08";
    Rum palliative_bed = dp("Z515");
    palliative_bed.second_type = "08";
    Rum jaundice_in_neonatology = newborn("P599", "3000");
    jaundice_in_neonatology.unit_type = "06";
    // One day longer than the default stay, so that 1 to 4 January yields the 3 days expected in
    // unit_days_06.
    jaundice_in_neonatology.exit_date = "04012024";

    // Columns: name, RUMs, GHM, return code, GHS, optional checks. Rows with the same GHM may
    // still differ in GHS: kidney transplants of 8 and 14 days both give 27Z03Z, but 9051 and
    // 9052.
    return {
        // CMD 06, digestive.
        {"appendectomy", {appendectomy}, "06C09W", 0, "2001"},
        {"appendectomy with pneumonia", {with_acts(dp_da("K358", {"J189"}), {act("HHFA0160")})}, "06C09V", 0, "2002"},
        {"appendectomy with peritonitis, excluded by the DP",
         {with_acts(dp_da("K358", {"K650"}), {act("HHFA0160")})}, "06C09W", 0, "2001"},
        {"appendectomy at 75", {born(appendectomy, "15061948")}, "06C09V", 0, "2002"},
        {"appendectomy coded in CdAM", {cdam_appendectomy}, "06C09W", 0, "2001"},
        {"hernia repair, day case", {days(with_acts(dp("K409"), {act("LMMA0060")}), "01012024", "01012024")},
         "06C10Z", 0, "2010"},
        {"hernia repair over two days", {with_acts(dp("K409"), {act("LMMA0060")})}, "06C10W", 0, "2011",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.act_count_2, 1); }},
        {"hernia repair with dehydration", {with_acts(dp_da("K429", {"E86"}), {act("LMMA0060")})}, "06C10V", 0, "2012"},
        {"cholecystectomy", {with_acts(dp("K801"), {act("HMFC0040")})}, "06C12W", 0, "2020"},
        {"cholecystectomy with renal failure", {with_acts(dp_da("K801", {"N179"}), {act("HMFC0040")})}, "06C12V", 0, "2021"},
        {"digestive endoscopy", {with_acts(dp("K922"), {act("HEJE0010")})}, "06K02Z", 0, "2030",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.act_count_3, 1); }},
        {"gastroenteritis", {dp("A09")}, "06M04W", 0, "2040"},
        {"gastroenteritis with dehydration, excluded by the DP", {dp_da("A09", {"E86"})}, "06M04W", 0, "2040"},
        {"gastroenteritis with pneumonia", {dp_da("A09", {"J189"})}, "06M04V", 0, "2041"},
        {"gastroenteritis with malnutrition", {dp_da("K529", {"E43"})}, "06M04S", 0, "2042"},
        {"gastroenteritis of a child of 10", {born(dp("A09"), "15062013")}, "06M05Z", 0, "2045"},
        {"digestive bleeding", {dp("K922")}, "06M12W", 0, "2050"},
        {"digestive bleeding with anaemia, excluded by the DP", {dp_da("K922", {"D62"})}, "06M12W", 0, "2050"},
        {"peritonitis with pneumonia", {dp_da("K650", {"J189"})}, "06M12V", 0, "2051"},
        {"appendicitis without surgery", {dp("K358")}, "06M13Z", 0, "2055"},
        {"hernia without surgery", {dp("K409")}, "06M13Z", 0, "2055"},
        // CMD 05, circulatory.
        {"hypertension at 53", {dp("I10")}, "05M14Z", 0, "1541"},
        {"hypertension at 75", {born(dp("I10"), "15061948")}, "05M13Z", 0, "1540"},
        {"infarction", {dp("I219")}, "05M04W", 0, "1520"},
        {"infarction with left heart failure, excluded by the DP", {dp_da("I219", {"I501"})}, "05M04W", 0, "1520"},
        {"infarction with pneumonia", {dp_da("I214", {"J189"})}, "05M04V", 0, "1521"},
        {"infarction, died", {died}, "05M04Z", 0, "1522",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.short_stay, 0); }},
        {"heart failure", {dp("I500")}, "05M09W", 0, "1530"},
        {"heart failure at 75", {born(dp("I500"), "15061948")}, "05M09V", 0, "1531"},
        {"heart failure, IGS 35", {heart_failure_icu}, "05M09S", 0, "1532"},
        {"heart failure with dialysis", {with_acts(dp("I501"), {act("JVJF0040", "02012024", "02")})}, "05M09W", 0, "1530",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.dialysis_acts, 2); }},
        {"atrial fibrillation", {dp("I480")}, "05M20Z", 0, "1550"},
        {"coronary catheterisation", {with_acts(dp("I219"), {act("DDQH0090")})}, "05K06Z", 0, "1510"},
        {"coronary bypass", {with_acts(dp("I219"), {act("DDMA0010")})}, "05C06W", 0, "1501",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.act_count_1, 1); }},
        {"coronary bypass with pneumonia", {with_acts(dp_da("I219", {"J189"}), {act("DDMA0010")})}, "05C06V", 0, "1502"},
        {"coronary bypass with infection", {with_acts(dp_da("I214", {"T814"}), {act("DDMA0010")})}, "05C06S", 0, "1503"},
        // CMD 08, musculoskeletal.
        {"hip replacement for a fracture", {with_acts(dp("S720"), {act("NEKA0200")})}, "08C04W", 0, "3001"},
        {"hip replacement with anaemia", {with_acts(dp_da("S721", {"D62"}), {act("NEKA0200")})}, "08C04V", 0, "3002"},
        {"hip replacement with infection", {with_acts(dp_da("S720", {"T814"}), {act("NEKA0200")})}, "08C04S", 0, "3003"},
        {"knee arthroscopy, day case", {days(with_acts(dp("M171"), {act("NFFC0040")}), "01012024", "01012024")},
         "08C24Z", 0, "3010"},
        {"knee arthroscopy over two days", {with_acts(dp("M171"), {act("NFFC0040")})}, "08C24W", 0, "3011"},
        {"knee arthroscopy at 75", {born(with_acts(dp("M169"), {act("NFFC0040")}), "15061948")}, "08C24V", 0, "3012"},
        {"back surgery", {with_acts(dp("M545"), {act("NFFC0040")})}, "08C40W", 0, "3020"},
        {"back surgery with pneumonia", {with_acts(dp_da("M545", {"J189"}), {act("NFFC0040")})}, "08C40V", 0, "3021"},
        {"hip fracture without surgery", {dp("S720")}, "08M08Z", 0, "3030"},
        {"arthrosis without surgery", {dp("M169")}, "08M14Z", 0, "3035"},
        {"back pain, day case", {days(dp("M545"), "01012024", "01012024")}, "08M20Z", 0, "3040"},
        {"back pain over two days", {dp("M545")}, "08M20W", 0, "3041"},
        {"back pain with pneumonia", {dp_da("M545", {"J189"})}, "08M20V", 0, "3042"},
        // CMD 15, newborns.
        {"healthy newborn", {newborn("Z380", "3300")}, "15Z05A", 0, "4010"},
        {"newborn with jaundice", {newborn("P599", "3000")}, "15M04W", 0, "4004"},
        {"newborn with jaundice and respiratory distress", {[] {
             // newborn() takes no associated codes, so this lambda, called on the spot, adds one.
             // P220 alone turns the 15M04W of the row above into 15M04V.
             Rum r = newborn("P599", "3000");
             r.das = {"P220"};
             return r;
         }()},
         "15M04V", 0, "4005"},
        {"newborn of 2000 g", {newborn("P071", "2000")}, "15M02Z", 0, "4002"},
        {"newborn of 1200 g", {newborn("P071", "1200")}, "15M03Z", 0, "4003"},
        {"newborn, other condition", {newborn("P969", "3100")}, "15M06Z", 0, "4006"},
        {"newborn in neonatology for 3 days", {jaundice_in_neonatology}, "15M04W", 0, "4004",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.unit_days_06, 3); }},
        {"newborn without a weight", {newborn("Z380", "")}, "90Z00Z", 25, "9999"},
        {"newborn diagnosis at two months", {born(newborn("Z380", "5000"), "01112023")}, "90Z00Z", 24, "9999"},
        // CMD 23, other factors.
        {"palliative care", {dp("Z515")}, "23Z02Z", 0, "7956"},
        {"palliative care in a palliative unit", {palliative_unit}, "23Z02Z", 0, "7957"},
        {"palliative care in a palliative bed", {palliative_bed}, "23Z02Z", 0, "7958"},
        {"cosmetic surgery", {with_acts(dp("Z410"), {act("QZEA0010")})}, "23C02Z", 0, "7920"},
        {"cosmetic surgery, day case: no GHS", {days(with_acts(dp("Z411"), {act("QZEA0010")}), "01012024", "01012024")},
         "23C02Z", 0, "9999"},
        {"cosmetic consultation without surgery", {dp("Z411")}, "23M06Z", 0, "7930"},
        {"observation: warning 87 on the DP", {dp("Z038")}, "23M20Z", 87, "7940"},
        // CMD 27, transplants.
        {"kidney transplant, 8 days", {days(with_acts(dp("N185"), {act("JAEA0030")}), "01012024", "09012024")},
         "27Z03Z", 0, "9051"},
        {"kidney transplant, 14 days", {days(with_acts(dp("N185"), {act("JAEA0030")}), "01012024", "15012024")},
         "27Z03Z", 0, "9052"},
        // CMD 24, sessions.
        {"dialysis sessions", {sessions("Z491", "10", "01012024", "25012024", {act("JVJF0040", "01012024", "10")})},
         "24Z01Z", 0, "9601",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.dialysis_acts, 0); }},
        {"one dialysis coded without a session count",
         {sessions("Z491", "00", "01012024", "01012024", {act("JVJF0040", "01012024")})}, "24Z01Z", 0, "9601"},
        {"chemotherapy sessions", {sessions("Z511", "04", "01012024", "22012024", {act("ZZLF0030", "01012024", "04")})},
         "24Z02Z", 0, "9602"},
        {"radiotherapy sessions", {sessions("Z510", "12", "01012024", "20012024", {act("ZZNL0500", "01012024", "12")})},
         "24Z03Z", 0, "9603",
         [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.act_count_3, 0); }},
        {"one radiotherapy session", {sessions("Z510", "01", "01012024", "01012024", {act("ZZNL0500", "01012024")})},
         "24Z04Z", 0, "9604"},
        {"transfusion sessions", {sessions("Z513", "02", "01012024", "08012024", {act("FELF0110", "01012024", "02")})},
         "24Z05Z", 0, "9605"},
        {"other care sessions", {sessions("Z5188", "03", "01012024", "10012024", {act("EQQP0040", "01012024", "03")})},
         "24Z07Z", 0, "9607"},
        // CMD 90: acts of another category, and the tree's error leaves.
        {"hip replacement for hypertension, 2 days", {with_acts(dp("I10"), {act("NEKA0200")})}, "90H02Z", 0, "8901"},
        {"hip replacement for hypertension, 1 day", {days(with_acts(dp("I10"), {act("NEKA0200")}), "01012024", "02012024")},
         "90H03Z", 0, "8902"},
        {"organ removals of four groups",
         {with_acts(dp("K801"), {act("HLFA0010"), act("JAFA0170"), act("DZFA0030"), act("HNFA0090")})}, "90H02Z", 0,
         "8901", [](const grp_result&, const ghs_result& g, const stay_info&) { EXPECT_EQ(g.act_group_type, 3); }},
        {"unknown morbidity as DP", {dp("R69")}, "90Z00Z", 21, "9999"},
        {"dialysis diagnosis over 3 days without sessions", {days(dp("Z491"), "01012024", "04012024")}, "90Z00Z", 22,
         "9999"},
        {"sessions for appendicitis", {sessions("K358", "03", "01012024", "10012024", {})}, "90Z00Z", 26, "9999"},
        {"dialysis sessions without a dialysis act",
         {sessions("Z491", "03", "01012024", "10012024", {act("DZQM0060", "01012024")})}, "90Z00Z", 27, "9999"},
        // Two units: the operated one is the main RUM; the other unit's DP
        // is an associated entry of the stay.
        {"pneumonia, then appendectomy", transferred(dp("J189"), with_acts(dp("K358"), {act("HHFA0160")})), "06C09V", 0,
         "2002", [](const grp_result& r, const ghs_result&, const stay_info& i) {
             // The index counts from 0, so 1 is the second RUM, the one with the appendectomy.
             EXPECT_EQ(r.main_rum, 1);
             EXPECT_EQ(i.stay_length, 3);
         }},
        // Warnings that do not block the stay choose the return code.
        {"withdrawn act: warning 74", {with_acts(dp("K358"), {act("HHFA0160"), act("YYYY0100")})}, "06C09W", 74, "2001"},
        {"act retired in 2010: warning 78", {with_acts(dp("I10"), {act("QZFA0010")})}, "05M14Z", 78, "1541"},
        {"female-only diagnosis for a man: warning 92", {dp_da("I10", {"N951"})}, "05M14Z", 92, "1541"},
    };
}

// Reads the source by its path under VQ_SOURCE_DIR, so the test does not depend on the working
// directory. If the file cannot be opened the text stays empty and the parse throws.
nlohmann::json demo_source() {
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/data/demo/classification.json");
    std::stringstream text;
    text << in.rdbuf();
    // The third argument keeps exceptions on, so malformed JSON throws here instead of yielding a
    // discarded value. Comments are accepted in the source, which plain JSON would refuse.
    return nlohmann::json::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
}

// Builds the demo tables and loads the library once for the whole suite; tests share both through
// the static pointers and must leave them usable for the next one.
class DemoClassification : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory comes first because the table build needs its path.
        dir_ = new testsupport::TempDir();
        tablekit::build_table_set(demo_source(), dir_->path());
        lib_ = new testsupport::Vq9Library();
    }
    static void TearDownTestSuite() {
        // Reverse order of the set-up: the directory outlives the library, whose calls were given
        // its prefix.
        delete lib_;
        delete dir_;
    }
    // Static because SetUpTestSuite runs before any fixture object exists.
    static testsupport::TempDir* dir_;
    static testsupport::Vq9Library* lib_;
};

testsupport::TempDir* DemoClassification::dir_ = nullptr;
testsupport::Vq9Library* DemoClassification::lib_ = nullptr;

// Runs each row as a separate grp call. The checks are EXPECT, not ASSERT, so one failing row does
// not hide the rows after it.
TEST_F(DemoClassification, EachStayReachesItsGhm) {
    // Collects the GHMs actually returned, not those expected; duplicates count once.
    std::set<std::string> reached;
    for (const DemoCase& c : demo_cases()) {
        // Adds the row's name to any failure message, since all rows share the same check lines.
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        // All texts are stored before any pointer is taken below: a later push_back could
        // reallocate the vector and leave earlier data() pointers dangling. The vector must also
        // live until grp has returned.
        for (const Rum& r : c.rums) texts.push_back(r.text());
        // Zeroed, so the RUM slots past rum_count are null pointers.
        grp_input in{};
        for (std::size_t i = 0; i < texts.size(); ++i) in.rum[i] = texts[i].data();
        std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir_->prefix().c_str());
        in.rum_count = static_cast<int32_t>(texts.size());
        in.variant = 1;
        // Fresh, zeroed results for each row, so a value left from the previous stay cannot
        // satisfy a check.
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        *lib_->igs = 0;
        // The return code is kept so that a GHM mismatch can print it, which often tells why the
        // stay went to another leaf.
        const int32_t rc = lib_->grp(in, &res, &ghs, &info);
        EXPECT_EQ(std::string(res.cmd) + res.ghm, c.ghm) << "return code " << rc;
        EXPECT_EQ(rc, c.return_code);
        EXPECT_STREQ(res.classif_version, "09");
        EXPECT_STREQ(ghs.ghs, c.ghs);
        if (c.more) c.more(res, ghs, info);
        // Called once per grp call, after the row's checks have run.
        lib_->free_ptr();
        // res is a local struct with the text in its own arrays, so it is still readable here.
        reached.insert(std::string(res.cmd) + res.ghm);
    }
    // Every GHM of the tree has its stay above.
    EXPECT_EQ(reached.size(), 61u);
}

}  // namespace
