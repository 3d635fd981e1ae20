// The decision tree: the retained-act list, the stay facts, every test of the
// walk, the leaf and its outputs, the tree failure and the guards against a
// damaged tree. Each case builds its own small tree with the table kit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/fixed_field.h"
#include "engine/codes.h"
#include "engine/rum.h"
#include "engine/stay.h"
#include "engine/tables.h"
#include "engine/trace.h"
#include "engine/tree.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

using nlohmann::json;
using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;

// Diagnoses and their rows:
// - K358: column 2 = 4, 3 = 200 (signed -56), 4 = 7, 7 = 3; exclusion bit 5.
// - N390: column 2 = 2, 3 = 9; exclusion bit 9.
// - E119: column 2 = 4, 6 = 1.    I10: column 2 = 4.    J189: column 6 = 1.
// - Z380: column 4 = 1.           A099: column 2 = 4, no exclusion bit.
// - E660, E441, E440: column 2 = 4, their lists exclude bits 5, 9 and 0.
// - R51 is not in the table (all-zero row).
// Acts: HLFA0160 operating (byte 0 = 128) with column 5 = 1; YYYY0010
// operating with column 6 = 2; ZCQK0020 column 5 = 1, 6 = 2; DEQP0030 column
// 6 = 2. The other CCAM codes differ only by their validity.
json base_source() {
    // Row keys are column numbers written as strings, and dates read day, month, year without
    // separators. The CCAM dates sit around a unit of 1 to 3 January 2024: OLDA0010 ends the day
    // before it, EDGE0010 ends on its first day, EXIT0010 starts on its last day and NEWA0010
    // starts the day after. Moving one of them by a day changes what the validity cases show.
    return json{
        {"version", "11"},
        {"ghs", {{{"ghm", "05C02Z"}, {"ghs", 1234}, {"high", 15}, {"low", 1}}}},
        {"diagnoses",
         {{{"code", "K358"}, {"row", {{"2", 4}, {"3", 200}, {"4", 7}, {"7", 3}}}, {"exclusion_bit", 5}},
          {{"code", "N390"}, {"row", {{"2", 2}, {"3", 9}}}, {"exclusion_bit", 9}},
          {{"code", "E119"}, {"row", {{"2", 4}, {"6", 1}}}},
          {{"code", "I10"}, {"row", {{"2", 4}}}},
          {{"code", "J189"}, {"row", {{"6", 1}}}},
          {{"code", "Z380"}, {"row", {{"4", 1}}}},
          {{"code", "A099"}, {"row", {{"2", 4}}}},
          {{"code", "E660"}, {"row", {{"2", 4}}}, {"excludes", json::array({5})}},
          {{"code", "E441"}, {"row", {{"2", 4}}}, {"excludes", json::array({9})}},
          {{"code", "E440"}, {"row", {{"2", 4}}}, {"excludes", json::array({0})}}}},
        {"ccam",
         {{{"code", "HLFA0160"}, {"row", {{"0", 128}, {"5", 1}}}},
          {{"code", "YYYY0010"}, {"row", {{"0", 128}, {"6", 2}}}},
          {{"code", "ZCQK0020"}, {"row", {{"5", 1}, {"6", 2}}}},
          {{"code", "DEQP0030"}, {"row", {{"6", 2}}}},
          {{"code", "OLDA0010"}, {"last", "31122023"}, {"row", {{"5", 1}}}},
          {{"code", "EDGE0010"}, {"last", "01012024"}, {"row", {{"5", 1}}}},
          {{"code", "NEWA0010"}, {"first", "04012024"}, {"row", {{"5", 1}}}},
          {{"code", "EXIT0010"}, {"first", "03012024"}, {"row", {{"5", 1}}}}}},
        {"cdam",
         {{{"code", "K483"}, {"row", {{"0", 128}}}},
          {{"code", "A100"}, {"row", {{"5", 1}}}},
          {{"code", "B200"}, {"row", {{"5", 2}}}}}},
    };
}

// The walk goes from a test node to node `child` plus the answer, so `child` is the position of
// the child for answer 0 and siblings must stand next to each other. `max` is the highest answer
// accepted. A leaf reuses the same five fields with opcode 12: p1 is its return code, p2 its CMD
// and `child` its GHM number.
json node(int op, int p1, int p2, int max, int child) {
    return json{{"op", op}, {"p1", p1}, {"p2", p2}, {"max", max}, {"child", child}};
}

// A leaf giving CMD `cmd`, the GHM of `ghm_number` and return code `code`.
json leaf(int cmd, int ghm_number, int code = 0) { return node(12, code, cmd, 0, ghm_number); }

// A probe tree: the root runs the test, and its first child is node 50, so
// that the leaf reached for answer a is node 50 + a, whose CMD number is 50 + a.
constexpr int kProbeBase = 50;
// The table holds nodes 0 to 99, so answers from -49 to 49 land on a leaf and can be read back. An
// answer of -56 leads to node -6 and fails the walk. The default `max` of 255 keeps the upper
// bound out of the way of tests that are not about it.
json probe_tree(int op, int p1, int p2, int max = 255) {
    json nodes = json::array();
    nodes.push_back(node(op, p1, p2, max, kProbeBase));
    // Node k carries CMD k, so the position reached can be told from the result. GHM 1028 differs
    // from the 4048 of a tree failure, so even the leaf with CMD 90 is not mistaken for one.
    for (int k = 1; k < 100; ++k) nodes.push_back(leaf(k, 1028));
    return nodes;
}

// A table set with the base codes and the tree `tree`, open.
class TreeTables {
public:
    // The files must be written before open() reads them. The status is kept and not checked here,
    // so each test can decide whether a set that does not open should stop it.
    explicit TreeTables(const json& tree) {
        json source = base_source();
        source["tree"] = tree;
        tablekit::build_table_set(source, dir_.path());
        status_ = set_.open(dir_.prefix());
    }
    const vq9::TableSet& set() const { return set_; }
    vq9::TableStatus status() const { return status_; }

private:
    // Members are destroyed in reverse order, so the directory outlives the table set that was
    // opened from it. Keep dir_ above set_.
    testsupport::TempDir dir_;
    vq9::TableSet set_;
    // Stays at missing until the constructor body stores the answer of open().
    vq9::TableStatus status_ = vq9::TableStatus::missing;
};

// A stay built from RUMs as grp builds it, up to the retained lists.
class BuiltStay {
public:
    // At least one RUM is needed, since the kind of act, the format and the act code length are
    // taken from the first text alone. The RUMs of one stay should therefore share a version. The
    // act code length is derived from the kind, and the codes are looked up last, once the arrays
    // that hold them are built.
    BuiltStay(const std::vector<Rum>& rums, const vq9::TableSet& tables) {
        for (const Rum& r : rums) texts_.push_back(r.text());
        stay.rum_count = static_cast<int>(texts_.size());
        stay.kind = vq9::act_kind(common::field(texts_.front(), vq9::kText011.version));
        stay.format = vq9::format_of(vq9::kFormats9, texts_.front());
        stay.lgacte = vq9::act_code_length(stay.kind);
        // The stay receives the texts in a second loop, after texts_ has stopped growing. A vector
        // that grows may move its strings, which would break a reference already handed over.
        for (const std::string& t : texts_) {
            stay.texts.push_back(t);
            stay.records.push_back(vq9::convert_rum(t));
        }
        vq9::build_stay_arrays(stay);
        vq9::look_up_codes(stay, tables);
    }
    // The stay is filled from texts_ of the same object, so the two belong together. Deleting the
    // copy operations also removes the implicit moves, so a BuiltStay is built where it is used
    // and passed by reference.
    BuiltStay(const BuiltStay&) = delete;
    BuiltStay& operator=(const BuiltStay&) = delete;

    // The steps between the look-ups and the walk.
    void assemble() {
        // The main unit comes first because its index is an argument of the next step. Tests that
        // alter ages or act validity by hand do so after the constructor and before this call, so
        // that the lists are built from the altered stay.
        stay.main_rum = vq9::choose_main_rum(stay);
        vq9::build_retained_diags(stay, stay.main_rum);
        vq9::build_act_list(stay);
    }

    // The codes and counts of the retained acts.
    std::vector<std::string> retained_acts() const {
        // The retained list holds indexes into the acts of the stay, not codes. The count is shown
        // as its text, so a count left blank appears as two blanks after the slash and can be told
        // from 01.
        std::vector<std::string> out;
        for (const std::int32_t x : stay.retained_acts) {
            const auto xu = static_cast<std::size_t>(x);
            out.push_back(std::string(stay.act(xu)) + "/" + std::string(stay.act_count_text(xu)));
        }
        return out;
    }

    vq9::Stay stay;

private:
    std::vector<std::string> texts_;
};

// What a walk gave.
struct Walked {
    vq9::TreeOutcome out;
    // Value-initialised, so the outcome holds no leftover content before the walk fills it.
    vq9::GroupOutcome res{};
    vq9::CodeLists codes;
    // Starts at a value that no expected IGS has, so a test that finds the IGS of the stay here
    // knows the walk wrote it.
    std::int32_t igs = -1;
    vq9::StayFacts facts;

    // Two characters of CMD followed by four of GHM, as in 05H02Z. The length is given explicitly
    // because the arrays are not treated as terminated strings.
    std::string ghm() const {
        return std::string(res.cmd.data(), res.cmd.size()) + std::string(res.ghm.data(), res.ghm.size());
    }
    // A failure must show in every output at once: the kept numbers, the GHM text, the return code
    // and the first general code. If one of them is missing, answer_of does not give kFailed but
    // CMD 90 minus 50, that is 40, and the comparison in the test shows the difference.
    bool failed() const {
        return out.return_code == 4 && out.cmd_number == 90 && out.ghm_number == 4048 &&
               ghm() == "90Z04Z" && res.return_code == 4 &&
               codes.general()[0] == vq9::kCodeTreeFailure;
    }
};

// Each call starts from a fresh Walked, so one stay can be walked several times without results of
// an earlier walk showing through. The facts are copied into it because the walk is given them by
// reference; the copy lets a test compare them with what it passed in.
Walked walk(const BuiltStay& s, const vq9::TableSet& tables, const vq9::StayFacts& facts,
            bool single_day = false) {
    Walked w;
    w.codes.reset(s.stay.rum_count);
    w.facts = facts;
    w.out = vq9::walk_tree(s.stay, tables, w.facts, single_day, w.codes, w.res, w.igs);
    return w;
}

// The answer a probe tree's root gave, or kFailed for the tree failure.
constexpr int kFailed = 9999;
// The failure is tested first, because its CMD 90 would otherwise read as answer 40. A walk that
// ends on node 57 has CMD 57 and gives 7. The value 9999 lies outside the -49 to 49 that a probe
// tree can return, so the two cannot be confused.
int answer_of(const Walked& w) {
    if (w.failed()) return kFailed;
    return w.out.cmd_number - kProbeBase;
}

Rum diag_rum(const std::string& dp, const std::string& dr, const std::vector<std::string>& das) {
    Rum r;
    r.dp = dp;
    r.dr = dr;
    r.das = das;
    return r;
}

// Only the code of each act is set; the count stays at the CcamAct default, which appears as 01 in
// the expected lists.
Rum act_rum(const std::vector<std::string>& codes) {
    Rum r;
    for (const std::string& code : codes) {
        CcamAct a;
        a.code = code;
        r.ccam_acts.push_back(a);
    }
    return r;
}

// The answer of the test (op, p1, p2) on the stay of `rums` with its derived
// facts, or kFailed.
int probe(int op, int p1, int p2, const std::vector<Rum>& rums) {
    // The return type rules out ASSERT_EQ, which needs a function returning void. EXPECT_EQ
    // reports a table set that did not open and the probe goes on.
    const TreeTables t(probe_tree(op, p1, p2));
    EXPECT_EQ(t.status(), vq9::TableStatus::ok);
    BuiltStay s(rums, t.set());
    s.assemble();
    return answer_of(walk(s, t.set(), vq9::derive_facts(s.stay)));
}

// The answer of the test on the default stay with the given facts.
int probe_facts(int op, int p1, int p2, const vq9::StayFacts& facts) {
    // The facts go straight to the walk and derive_facts is not called, so an opcode can be tested
    // on values that the default stay would not give.
    const TreeTables t(probe_tree(op, p1, p2));
    EXPECT_EQ(t.status(), vq9::TableStatus::ok);
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    return answer_of(walk(s, t.set(), facts));
}

TEST(GhmText, FourCharactersOfTheNumber) {
    struct Case {
        std::uint16_t number;
        const char* want;
    };
    // The thousands digit gives the first letter (0 to 4 for C, H, K, M, Z), the next two digits
    // are copied, and the last digit gives the final letter (0 to 8 for A, B, C, D, E, S, V, W,
    // Z). So 1028 splits into 1, 02 and 8 and becomes H02Z. A digit without a letter gives a
    // blank: 5129 becomes a blank, 12 and another blank.
    const Case cases[] = {
        {1028, "H02Z"}, {1038, "H03Z"}, {28, "C02Z"},   {4048, "Z04Z"}, {2010, "K01A"},
        {3991, "M99B"}, {1062, "H06C"}, {1073, "H07D"}, {1084, "H08E"}, {1095, "H09S"},
        {1106, "H10V"}, {1117, "H11W"}, {5129, " 12 "}, {9999, " 99 "}, {0, "C00A"},
        // Numbers above 9999 do not occur in a valid tree: no type letter.
        {10000, " 00A"}, {65535, " 53S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // ghm_text is given exactly four characters with no room for a terminator, which is why
        // the string below is built with an explicit length.
        char out[4];
        vq9::ghm_text(c.number, out);
        EXPECT_EQ(std::string(out, 4), c.want);
    }
}

class TreeTest : public testing::Test {
protected:
    // Tables whose tree is a single leaf: enough for the steps before the walk.
    TreeTables tables_{json::array({leaf(5, 1028)})};
};

// The other tests of this fixture use the tables without checking the status, so a set that does
// not open is named here.
TEST_F(TreeTest, TablesOpen) { ASSERT_EQ(tables_.status(), vq9::TableStatus::ok); }

// The version decides, through act_kind in BuiltStay, which kind of act is read from the text. It
// has to be set for the CDAM acts and their four-character codes to be used.
Rum cdam_rum(const std::vector<CdamAct>& acts) {
    Rum r;
    r.version = "012";
    r.cdam_acts = acts;
    return r;
}

// Counts of equal codes are added, with blank and 0 each standing for 1, and the sum is written in
// two digits, so 60 + 70 = 130 has to stop at 99. The merged act keeps the place of its first
// occurrence: A100 with 1 + 1 + 5 gives 07 and stays ahead of K483. An act that merges with
// nothing is not rewritten, so its blank count remains blank.
TEST_F(TreeTest, BuildActListMergesEqualCodes) {
    struct Case {
        const char* name;
        std::vector<Rum> rums;
        std::vector<std::string> want;  // code/count of each retained act
    };
    const Case cases[] = {
        {"a blank count and 03 give 04",
         {cdam_rum({{"K483", "  "}, {"K483", "03"}})}, {"K483/04"}},
        {"60 and 70 are capped at 99",
         {cdam_rum({{"K483", "60"}, {"K483", "70"}})}, {"K483/99"}},
        {"counts of 0 are taken as 1",
         {cdam_rum({{"K483", "00"}, {"K483", "00"}})}, {"K483/02"}},
        {"99 and a blank count stay at 99",
         {cdam_rum({{"K483", "99"}, {"K483", "  "}})}, {"K483/99"}},
        {"three equal codes merge into the first",
         {cdam_rum({{"A100", "01"}, {"K483", "01"}, {"A100", "01"}, {"A100", "05"}})},
         {"A100/07", "K483/01"}},
        {"a single act keeps its count as written",
         {cdam_rum({{"K483", "  "}})}, {"K483/  "}},
        {"equal codes of different units merge",
         {cdam_rum({{"K483", "02"}}), cdam_rum({{"B200", "01"}, {"K483", "05"}})},
         {"K483/07", "B200/01"}},
        {"an unknown code is never valid",
         {cdam_rum({{"Q999", "01"}, {"K483", "01"}})}, {"K483/01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltStay s(c.rums, tables_.set());
        s.assemble();
        EXPECT_EQ(s.retained_acts(), c.want);
    }
}

// An act is kept when its validity touches the stay in its own unit, both end days included.
// EDGE0010 ends on 1 January, so it passes in the first unit and fails in the second, which starts
// on the 5th; NEWA0010 starts on the 4th and does the reverse. Validity is checked before merging:
// EDGE0010 in both units gives a count of 01, not 02.
TEST_F(TreeTest, BuildActListKeepsActsValidInTheirUnit) {
    struct Case {
        const char* name;
        std::vector<std::string> first_unit, second_unit;  // units 01-03 and 05-07 January 2024
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"validity ending the day before the entry", {"OLDA0010"}, {}, {}},
        {"validity ending on the entry day", {"EDGE0010"}, {}, {"EDGE0010/01"}},
        {"validity starting the day after the exit", {"NEWA0010"}, {}, {}},
        {"validity starting on the exit day", {"EXIT0010"}, {}, {"EXIT0010/01"}},
        {"each act is checked against its own unit's dates", {}, {"EDGE0010", "NEWA0010"}, {"NEWA0010/01"}},
        {"an invalid act does not absorb counts", {"EDGE0010"}, {"EDGE0010"}, {"EDGE0010/01"}},
        {"an unknown code is never valid", {"QQQQ0010", "HLFA0160"}, {}, {"HLFA0160/01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both units are present in each case, even when one has no acts, so the dates that an act
        // could be wrongly checked against are there too.
        Rum r0 = act_rum(c.first_unit);
        r0.entry_date = "01012024";
        r0.exit_date = "03012024";
        Rum r1 = act_rum(c.second_unit);
        r1.entry_date = "05012024";
        r1.exit_date = "07012024";
        BuiltStay s({r0, r1}, tables_.set());
        s.assemble();
        EXPECT_EQ(s.retained_acts(), c.want);
    }
}

TEST_F(TreeTest, BuildActListLeavesBlankCodesOut) {
    // The constructor has already looked the codes up, so the validity written below is not
    // overwritten, and assemble() then builds the list from it.
    BuiltStay s({cdam_rum({{"    ", "01"}, {"K483", "01"}})}, tables_.set());
    // Make the blank act valid, so that only its blank code can leave it out.
    s.stay.act_info[0].first_day = 0;
    s.stay.act_info[0].last_day = 32500;
    s.assemble();
    EXPECT_EQ(s.retained_acts(), (std::vector<std::string>{"K483/01"}));
}

// Entry mode, first destination, sex, weight and sessions come from the first unit, exit mode and
// exit destination from the last. The IGS is the highest of the units, here 60 out of 45, 12 and
// 60, and the length of stay is a sum over them.
TEST_F(TreeTest, DeriveFactsFromTheFirstAndLastUnits) {
    Rum r0;
    r0.entry_date = "01012024";
    r0.exit_date = "03012024";
    r0.entry_mode = "7";
    r0.provenance = "1";
    r0.exit_mode = "6";
    r0.destination = "2";
    r0.sex = "2";
    r0.weight = "3200";
    r0.sessions = "04";
    r0.igs = "045";
    Rum r1 = r0;
    r1.entry_date = "03012024";
    r1.exit_date = "08012024";
    r1.entry_mode = "6";
    r1.exit_mode = "9";
    r1.destination = "4";
    r1.sex = "1";
    r1.weight = "1000";
    r1.sessions = "07";
    r1.igs = "060";
    Rum r2 = r1;
    r2.igs = " 12";
    r2.entry_date = "08012024";
    r2.exit_date = "09012024";

    BuiltStay s({r0, r2, r1}, tables_.set());
    // derive_facts passes the age of the stay on as it stands, so it is set by hand here and
    // expected back as 33.
    s.stay.age_years = 33;
    s.stay.age_days = 0;
    // The same facts before and after the unit durations are set.
    for (const bool assembled : {false, true}) {
        SCOPED_TRACE(assembled ? "after choose_main_rum" : "before choose_main_rum");
        if (assembled) s.assemble();
        const vq9::StayFacts f = vq9::derive_facts(s.stay);
        EXPECT_EQ(f.exit_mode, 9);
        EXPECT_EQ(f.exit_destination, 4);
        EXPECT_EQ(f.entry_mode, 7);
        EXPECT_EQ(f.first_destination, 2);
        EXPECT_EQ(f.position58, ' ');
        EXPECT_EQ(f.sex, '2');
        EXPECT_EQ(f.weight, 3200);
        EXPECT_EQ(f.sessions, 4);
        EXPECT_EQ(f.igs, 60);
        // One term for each unit in the order of the stay: 1 to 3 January is 2 days, 8 to 9
        // January is 1 and 3 to 8 January is 5. The total does not depend on the order of the
        // units.
        EXPECT_EQ(f.length_of_stay, 2 + 1 + 5);
        EXPECT_EQ(f.stay_kind, 2);
        EXPECT_EQ(f.age_years, 33);
    }
}

// The four kinds are separate bits: 1 and 2 for several days without and with sessions, 4 and 8
// for the same day without and with sessions. Opcode 15 relies on this to test several kinds with
// one mask. The number in a weight field ends at the first blank after its digits, so "12 4" gives
// 12, and a blank field gives 0.
TEST_F(TreeTest, DeriveFactsStayKindAndWeight) {
    struct Case {
        const char* name;
        std::string entry, exit, sessions, weight;
        std::int32_t want_kind, want_weight;
    };
    const Case cases[] = {
        {"same day, no session", "01012024", "01012024", "00", "    ", 4, 0},
        {"same day, sessions", "01012024", "01012024", "03", "0850", 8, 850},
        {"several days, no session", "01012024", "02012024", "  ", "12 4", 1, 12},
        {"several days, sessions", "01012024", "05012024", "10", "4000", 2, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rum r;
        r.entry_date = c.entry;
        r.exit_date = c.exit;
        r.sessions = c.sessions;
        r.weight = c.weight;
        BuiltStay s({r}, tables_.set());
        const vq9::StayFacts f = vq9::derive_facts(s.stay);
        EXPECT_EQ(f.stay_kind, c.want_kind);
        EXPECT_EQ(f.weight, c.want_weight);
    }
}

// Tests that read the rows of the retained diagnoses.
TEST(TreeOpcodes, DiagnosisTests) {
    // For opcode 6, P1 = 130 is 128 + 2: test column 2, but leave out an associated diagnosis
    // whose exclusion list names the bit of the DP or DR. E660 lists bit 5, the bit of K358, so it
    // does not count under that DP; E441 lists bit 9 and is left out only when N390 is the DR. One
    // diagnosis that still counts is enough for 1. P1 = 128 itself does not switch this on and
    // reads column 128, beyond the row, as 0.
    struct Case {
        const char* name;
        int op, p1, p2;
        std::vector<Rum> rums;
        int want;
    };
    // The DR differs from the DP in columns 2 and 3, so a test that reads the wrong one of the two
    // gives another answer. R51 has an all-zero row, which opcodes 8 and 31 pass over instead of
    // counting it as lacking the bit.
    const Rum standard = diag_rum("K358", "N390", {"E119", "I10", "R51"});
    // Opcodes 8 and 31 give opposite answers on the same stays. Opcode 18 needs two diagnoses with
    // the bit among the DP and the associated ones; the DR does not count, so K358 (200) and N390
    // (9), which both have bit 8 in column 3, still give 0. Opcode 13 compares the signed byte:
    // 200 is read as -56 and differs from a P2 of 200. Opcode 27 answers with P2 itself, 9, and
    // not with 1.
    const Case cases[] = {
        {"0: DP byte", 0, 4, 0, {standard}, 7},
        {"1: DP byte", 1, 7, 0, {standard}, 3},
        {"0: DP byte taken signed", 0, 3, 0, {standard}, kFailed},  // -56 + 50 is below node 0
        {"0: column beyond the row reads 0", 0, 250, 0, {standard}, 0},
        {"5: DP has the bit", 5, 2, 4, {standard}, 1},
        {"5: DP lacks the bit", 5, 6, 1, {standard}, 0},
        {"7: an associated diagnosis has the bit", 7, 6, 1, {standard}, 1},
        {"7: only the DR has the bit", 7, 2, 2, {standard}, 1},
        {"7: nobody has the bit", 7, 7, 128, {standard}, 0},
        {"8: every known diagnosis has the bit", 8, 2, 4, {diag_rum("K358", "", {"E119", "I10", "R51"})}, 1},
        {"8: the DR lacks the bit", 8, 2, 4, {standard}, 0},
        {"8: only all-zero rows", 8, 2, 4, {diag_rum("R51", "", {"R52"})}, 1},
        {"31: every known diagnosis has the bit", 31, 2, 4, {diag_rum("K358", "", {"E119", "I10", "R51"})}, 0},
        {"31: the DR lacks the bit", 31, 2, 4, {standard}, 1},
        {"31: only all-zero rows", 31, 2, 4, {diag_rum("R51", "", {"R52"})}, 0},
        {"13: DP byte equals P2", 13, 4, 7, {standard}, 1},
        {"13: DP byte differs", 13, 4, 6, {standard}, 0},
        {"13: a byte of 128 or more never equals P2", 13, 3, 200, {standard}, 0},
        {"18: DP and DR have the bit, no other", 18, 3, 8, {standard}, 0},
        {"18: DP and one associated diagnosis", 18, 4, 1, {diag_rum("K358", "", {"Z380"})}, 1},
        {"18: only the DP", 18, 4, 1, {diag_rum("K358", "", {"I10"})}, 0},
        {"18: two associated diagnoses", 18, 6, 1, {diag_rum("K358", "N390", {"E119", "J189"})}, 1},
        {"25: DR byte", 25, 3, 0, {standard}, 9},
        {"25: a blanked DR keeps its row", 25, 4, 0, {diag_rum("K358", "K358", {})}, 7},
        {"26: DR has the bit", 26, 2, 2, {standard}, 1},
        {"26: DR lacks the bit", 26, 2, 4, {standard}, 0},
        {"27: DR byte equals P2 gives P2", 27, 3, 9, {standard}, 9},
        {"27: DR byte differs gives 0", 27, 3, 8, {standard}, 0},
        {"6: an associated diagnosis has the bit", 6, 6, 1, {standard}, 1},
        {"6: the DR is no associated diagnosis", 6, 2, 2, {standard}, 0},
        {"6: 130 tests column 2, list 0 counts", 6, 130, 4, {diag_rum("K358", "", {"I10"})}, 1},
        {"6: 130, excluded by the DP's bit", 6, 130, 4, {diag_rum("K358", "", {"E660"})}, 0},
        {"6: 130, one excluded and one without list", 6, 130, 4, {diag_rum("K358", "", {"E660", "I10"})}, 1},
        {"6: 130, excluded by the DR's bit", 6, 130, 4, {diag_rum("K358", "N390", {"E441"})}, 0},
        {"6: 130, list not touching DP or DR", 6, 130, 4, {diag_rum("K358", "", {"E441"})}, 1},
        {"6: 130, DP without exclusion bit: plain test", 6, 130, 4, {diag_rum("A099", "", {"E660"})}, 1},
        {"6: 130, no associated diagnosis with the bit", 6, 130, 4, {diag_rum("K358", "", {"J189"})}, 0},
        {"6: 2, plain test ignores the lists", 6, 2, 4, {diag_rum("K358", "", {"E660"})}, 1},
        {"6: 128 is column 128", 6, 128, 4, {diag_rum("K358", "", {"I10"})}, 0},
        {"6: without a DR, bit 0 of a list is the DR's", 6, 130, 4,
         {diag_rum("K358", "", {"E440"})}, 0},
        {"7: DAs of every unit are listed", 7, 6, 1,
         {diag_rum("K358", "", {}), diag_rum("I10", "", {"J189"})}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.op, c.p1, c.p2, c.rums), c.want);
    }
}

// E660 is excluded by the bit of K358, so the 1 at age 70 can come only from the age. At 69 the
// answer is that of opcode 6 with the same P1 and P2: 0 for E660 and 1 for I10, which has no
// exclusion list.
TEST(TreeOpcodes, OpcodeFourIsAgeOrTheAssociatedTest) {
    struct Case {
        const char* name;
        std::int32_t age;
        std::string da;
        int want;
    };
    const Case cases[] = {
        {"over 69", 70, "E660", 1},
        {"69 with an excluded associated diagnosis", 69, "E660", 0},
        {"69 with an associated diagnosis that counts", 69, "I10", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeTables t(probe_tree(4, 130, 4));
        BuiltStay s({diag_rum("K358", "", {c.da})}, t.set());
        // Set before derive_facts runs, since the walk reads the age from the facts.
        s.stay.age_years = c.age;
        s.assemble();
        EXPECT_EQ(answer_of(walk(s, t.set(), vq9::derive_facts(s.stay))), c.want);
    }
}

// Tests that read the act rows of the retained acts.
TEST(TreeOpcodes, ActTests) {
    // Opcode 9 looks at operating acts alone, those with 128 in byte 0: DEQP0030 lacks column 5
    // but is not operating, so it does not spoil the answer, while YYYY0010 does. Without an
    // operating act it gives 0, not 1. Opcode 10 counts retained acts after merging, so the same
    // code twice is one act. Opcode 32 gives 1 when some act lacks the bit, and 0 for an empty
    // list.
    struct Case {
        const char* name;
        int op, p1, p2;
        std::vector<std::string> acts;
        int want;
    };
    const Case cases[] = {
        {"2: some act has the bit", 2, 6, 2, {"HLFA0160", "ZCQK0020"}, 1},
        {"2: no act has the bit", 2, 7, 1, {"HLFA0160", "ZCQK0020"}, 0},
        {"2: an invalid act is not retained", 2, 5, 1, {"OLDA0010"}, 0},
        {"9: every operating act has the bit", 9, 5, 1, {"HLFA0160", "DEQP0030"}, 1},
        {"9: one operating act lacks it", 9, 5, 1, {"HLFA0160", "YYYY0010"}, 0},
        {"9: no operating act", 9, 5, 1, {"ZCQK0020"}, 0},
        {"10: two acts have the bit", 10, 5, 1, {"HLFA0160", "ZCQK0020"}, 1},
        {"10: one act has the bit", 10, 5, 1, {"HLFA0160", "DEQP0030"}, 0},
        {"10: equal codes count once", 10, 5, 1, {"HLFA0160", "HLFA0160"}, 0},
        {"32: every act has the bit", 32, 5, 1, {"HLFA0160", "ZCQK0020"}, 0},
        {"32: one act lacks it", 32, 5, 1, {"HLFA0160", "DEQP0030"}, 1},
        {"32: no act", 32, 5, 1, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.op, c.p1, c.p2, {act_rum(c.acts)}), c.want);
    }
}

// Tests that read the stay facts.
TEST(TreeOpcodes, FactTests) {
    // The initialisers name the facts that matter, and the others keep the defaults of StayFacts.
    // Those defaults are part of some cases: position 58 is a blank, code 32, unless set.
    struct Case {
        const char* name;
        int op, p1, p2;
        vq9::StayFacts facts;
        int want;
    };
    // V is P1 * 256 + P2: 12 and 127 give 3199, which a weight of 3200 exceeds, and 12 and 128
    // give exactly 3200, which it does not. With P1 = 1 and P2 = 3, V is 259, so a length of 3
    // differs. In opcode 3, P2 picks years or days, and in days mode a patient of one year or more
    // gives 1 whatever age_days holds. In opcode 19, P2 from 0 to 3 picks the field compared with
    // P1.
    const Case cases[] = {
        {"3: years above P1", 3, 39, 0, {.age_years = 40}, 1},
        {"3: years not above P1", 3, 40, 0, {.age_years = 40}, 0},
        {"3: one year old, in days mode", 3, 200, 1, {.age_years = 1, .age_days = 0}, 1},
        {"3: days above P1", 3, 28, 1, {.age_years = 0, .age_days = 30}, 1},
        {"3: days not above P1", 3, 30, 1, {.age_years = 0, .age_days = 30}, 0},
        {"3: other P2 fails the walk", 3, 30, 2, {.age_years = 40}, kFailed},
        {"11: always 0", 11, 1, 1, {}, 0},
        {"23: always 0", 23, 1, 1, {}, 0},
        {"24: always 0", 24, 1, 1, {}, 0},
        {"14: sex equals P1", 14, '2', 0, {.sex = '2'}, 1},
        {"14: sex differs", 14, '1', 0, {.sex = '2'}, 0},
        {"15: stay kind has a flag of P1", 15, 12, 0, {.stay_kind = 4}, 1},
        {"15: stay kind has none", 15, 3, 0, {.stay_kind = 4}, 0},
        {"16: weight above V", 16, 12, 127, {.weight = 3200}, 1},
        {"16: weight equal to V", 16, 12, 128, {.weight = 3200}, 0},
        {"17: position 58 is a blank", 17, 32, 0, {}, 1},
        {"17: position 58 is no zero", 17, '0', 0, {}, 0},
        {"19: exit mode", 19, 9, 0, {.exit_mode = 9}, 1},
        {"19: exit mode differs", 19, 8, 0, {.exit_mode = 9}, 0},
        {"19: exit destination", 19, 4, 1, {.exit_destination = 4}, 1},
        {"19: entry mode", 19, 7, 2, {.entry_mode = 7}, 1},
        {"19: entry mode differs", 19, 7, 2, {.entry_mode = 6, .first_destination = 7}, 0},
        {"19: first destination", 19, 3, 3, {.first_destination = 3}, 1},
        {"19: other P2", 19, 0, 4, {}, 0},
        {"20: the value itself", 20, 0, 23, {}, 23},
        {"21: IGS above V", 21, 0, 39, {.igs = 40}, 1},
        {"21: IGS equal to V", 21, 0, 40, {.igs = 40}, 0},
        {"21: IGS 0", 21, 0, 0, {.igs = 0}, 0},
        {"22: length below V", 22, 0, 4, {.length_of_stay = 3}, 1},
        {"22: length equal to V", 22, 0, 3, {.length_of_stay = 3}, 0},
        {"29: length equal to V", 29, 0, 3, {.length_of_stay = 3}, 1},
        {"29: length differs", 29, 1, 3, {.length_of_stay = 3}, 0},
        {"30: sessions equal to V", 30, 0, 12, {.sessions = 12}, 1},
        {"30: sessions differ", 30, 0, 11, {.sessions = 12}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe_facts(c.op, c.p1, c.p2, c.facts), c.want);
    }
}

// The root allows no answer above 0, yet opcode 20 answers 7 and the walk goes on to node 57. With
// opcode 0 an answer above `max` ends the walk, as the TreeFailure cases show.
TEST(TreeOpcodes, TwentyIsNotBoundedByTheHighestAnswer) {
    const TreeTables t(probe_tree(20, 0, 7, 0));
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    EXPECT_EQ(answer_of(walk(s, t.set(), {})), 7);
}

// Opcode 28 records P1 as a code and answers 0, so the walk continues at its first child. The leaf
// reached has return code 0, which adds no entry, so the second slot stays 0.
TEST(TreeOpcodes, TwentyEightRecordsATreeCode) {
    const TreeTables t(probe_tree(28, 17, 0, 0));
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    const Walked w = walk(s, t.set(), {});
    EXPECT_EQ(answer_of(w), 0);
    EXPECT_EQ(w.codes.tree()[0], 17);
    EXPECT_EQ(w.codes.tree()[1], 0);
}

// In the last case the DP has bit 4 in column 2, so the root answers 1 and the walk goes to node 1
// + 1 = 2, CMD 6, not to the leaf at node 1. A return code other than 0 is also recorded as a tree
// code, but not as a general one.
TEST(TreeWalk, LeafOutputs) {
    struct Case {
        const char* name;
        json tree;
        std::string want_ghm, want_code;
        vq9::TreeOutcome want;
        std::int32_t want_tree_code;
    };
    const Case cases[] = {
        {"a root leaf", json::array({leaf(5, 1028)}), "05H02Z", "000", {0, 5, 1028}, 0},
        {"a leaf with a return code", json::array({leaf(1, 1038, 21)}), "01H03Z", "021", {21, 1, 1038}, 21},
        {"a leaf below a test",
         json::array({node(5, 2, 4, 1, 1), leaf(3, 3991), leaf(6, 28, 7)}),
         "06C02Z", "007", {7, 6, 28}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeTables t(c.tree);
        BuiltStay s({diag_rum("K358", "", {})}, t.set());
        s.assemble();
        const Walked w = walk(s, t.set(), vq9::derive_facts(s.stay));
        EXPECT_EQ(w.ghm(), c.want_ghm);
        // std::stoi reads decimal by default, so the leading zero in "021" does not make it octal
        // and the value is 21.
        EXPECT_EQ(w.res.return_code, std::stoi(c.want_code));
        EXPECT_EQ(w.out.return_code, c.want.return_code);
        EXPECT_EQ(w.out.cmd_number, c.want.cmd_number);
        EXPECT_EQ(w.out.ghm_number, c.want.ghm_number);
        EXPECT_EQ(w.codes.tree()[0], c.want_tree_code);
        EXPECT_EQ(w.codes.general()[0], 0);
    }
}

// Two days or more give H02Z, fewer give H03Z. The replacement goes by the real length even with
// the single-day marker: 5 days marked as a single day still give H02Z, although the tests of the
// tree then see 1 day.
TEST(TreeWalk, NinetyC01ZIsReplacedByTheLengthOfStay) {
    struct Case {
        std::int32_t length;
        bool single_day;
        const char* want;
    };
    const Case cases[] = {{2, false, "90H02Z"}, {1, false, "90H03Z"}, {0, false, "90H03Z"},
                          {5, true, "90H02Z"},  {1, true, "90H03Z"}};
    const int c01z = tablekit::ghm_number_of("C01Z");
    const TreeTables t(json::array({leaf(90, c01z)}));
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << (c.single_day ? " single day" : ""));
        const Walked w = walk(s, t.set(), {.length_of_stay = c.length}, c.single_day);
        EXPECT_EQ(w.ghm(), c.want);
        // The kept numbers are those of the leaf.
        EXPECT_EQ(w.out.cmd_number, 90);
        EXPECT_EQ(w.out.ghm_number, c01z);
    }
}

// A length of 3 would turn 90C01Z into 90H02Z. The same GHM under CMD 5 has to come out unchanged,
// so both the CMD and the GHM are part of the condition.
TEST(TreeWalk, OnlyCmdNinetyIsReplaced) {
    const TreeTables t(json::array({leaf(5, tablekit::ghm_number_of("C01Z"))}));
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    EXPECT_EQ(walk(s, t.set(), {.length_of_stay = 3}).ghm(), "05C01Z");
}

// With the marker, a length above 0 is shown to the tests as 1: 5 days become 1, which is below 2
// and equal to 1. A length of 0 is not raised to 1, so it still equals 0 and differs from 1.
TEST(TreeWalk, SingleDayMarkerShowsOneDayToTheTests) {
    struct Case {
        const char* name;
        int op;  // 22 (length below V) or 29 (length equal to V)
        int v;
        std::int32_t length;
        bool single_day;
        int want;
    };
    const Case cases[] = {
        {"marker, 5 days: shorter than 2", 22, 2, 5, true, 1},
        {"no marker, 5 days: not shorter than 2", 22, 2, 5, false, 0},
        {"marker, 5 days: equal to 1", 29, 1, 5, true, 1},
        {"marker, 2 days: equal to 1", 29, 1, 2, true, 1},
        {"marker, 0 days: cleared, still 0", 29, 0, 0, true, 1},
        {"marker, 0 days: not 1", 29, 1, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Splits V into its high and low byte, the form in which opcodes 22 and 29 take it from P1
        // and P2.
        const TreeTables t(probe_tree(c.op, c.v / 256, c.v % 256));
        BuiltStay s({diag_rum("K358", "", {})}, t.set());
        s.assemble();
        const Walked w = walk(s, t.set(), {.length_of_stay = c.length}, c.single_day);
        EXPECT_EQ(answer_of(w), c.want);
        // The steps after the walk see the real length of stay.
        EXPECT_EQ(w.facts.length_of_stay, c.length);
    }
}

// The walk hands the IGS of the facts out through its last argument, even when the tree is a
// single leaf that tests nothing. Of the units' 31 and 47, the higher one is expected.
TEST(TreeWalk, PublishesTheStayIgs) {
    const TreeTables t(json::array({leaf(5, 1028)}));
    Rum r0;
    r0.igs = "031";
    r0.exit_date = "02012024";
    Rum r1 = r0;
    r1.igs = "047";
    r1.entry_date = "02012024";
    r1.exit_date = "03012024";
    BuiltStay s({r0, r1}, t.set());
    s.assemble();
    const Walked w = walk(s, t.set(), vq9::derive_facts(s.stay));
    EXPECT_EQ(w.igs, 47);
}

TEST(TreeWalk, TreeFailure) {
    // The upper bound is checked before the child's position: in the first case answer 3 would
    // lead to node 4 of a three-node tree, yet the end is answer_too_high. A loop is reported once
    // the walk has noted as many nodes as the tree has: 0, 0 in a tree of two and 0, 1, 0 in a
    // tree of three. The leaves after opcodes 33 and 255 carry code 21, so a walk that went on to
    // them would leave 21 among the tree codes.
    struct Case {
        const char* name;
        json tree;
        std::int32_t want_tree_code;  // a code raised before the failure remains
        vq9::TreeEnd end;             // how a trace says the walk ended
        std::size_t steps;            // the nodes the trace notes
    };
    // K358's byte 7 is 3.
    const Case cases[] = {
        {"an answer above the highest allowed", json::array({node(0, 7, 0, 1, 1), leaf(1, 1028), leaf(2, 1028)}), 0,
         vq9::TreeEnd::answer_too_high, 1},
        {"a tree code recorded before the failure stays",
         json::array({node(28, 33, 0, 0, 1), node(0, 7, 0, 2, 2), leaf(1, 1028), leaf(2, 1028),
                      leaf(3, 1028, 44)}),
         33, vq9::TreeEnd::answer_too_high, 2},
        {"opcode 33 has no test", json::array({node(33, 0, 0, 255, 1), leaf(1, 1028, 21)}), 0,
         vq9::TreeEnd::unknown_opcode, 1},
        {"opcode 255 has no test", json::array({node(255, 0, 0, 255, 1), leaf(1, 1028, 21)}), 0,
         vq9::TreeEnd::unknown_opcode, 1},
        {"a child beyond the tree section", json::array({node(11, 0, 0, 0, 7), leaf(1, 1028)}), 0,
         vq9::TreeEnd::child_outside, 1},
        {"a child below node 0",
         json::array({node(0, 3, 0, 0, 10), leaf(1, 1028), leaf(2, 1028), leaf(3, 1028)}), 0,
         vq9::TreeEnd::child_outside, 1},
        {"a node that points to itself", json::array({node(11, 0, 0, 0, 0), leaf(1, 1028)}), 0, vq9::TreeEnd::cycle, 2},
        {"a cycle of two nodes", json::array({node(11, 0, 0, 0, 1), node(28, 5, 0, 0, 0), leaf(1, 1028)}), 5,
         vq9::TreeEnd::cycle, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeTables t(c.tree);
        // A damaged tree does not keep the tables from opening. The guards are in the walk, so a
        // status of ok is no promise that the tree can be walked to a leaf.
        ASSERT_EQ(t.status(), vq9::TableStatus::ok);
        BuiltStay s({diag_rum("K358", "", {})}, t.set());
        s.assemble();
        // The marker is set and the length is 4, so the tests see 1 day while the walk runs. The
        // check on the length below then shows that 4 is put back on the failure path too.
        const Walked w = walk(s, t.set(), {.length_of_stay = 4}, true);
        EXPECT_TRUE(w.failed()) << w.ghm() << " " << w.res.return_code;
        EXPECT_EQ(w.codes.tree()[0], c.want_tree_code);
        // Only the general code 4: nothing of the failing node is recorded.
        EXPECT_EQ(w.codes.general()[1], 0);
        EXPECT_EQ(w.facts.length_of_stay, 4);

        // Walked again with a trace: the same outcome, and the nodes the walk
        // went through up to the one it stopped at.
        vq9::Trace trace;
        // The stay keeps a plain pointer to a local object, so it is set back to null after the
        // walk and does not outlast the trace.
        s.stay.trace = &trace;
        const Walked traced = walk(s, t.set(), {.length_of_stay = 4}, true);
        s.stay.trace = nullptr;
        EXPECT_TRUE(traced.failed());
        EXPECT_EQ(traced.codes.tree(), w.codes.tree());
        EXPECT_EQ(trace.end, c.end);
        // This has to stop the test on a mismatch: the lines below call front() and index the
        // path, which is undefined on an empty one. The smallest expected size is 1.
        ASSERT_EQ(trace.path.size(), c.steps);
        EXPECT_EQ(trace.path.front().node, 0u);
        EXPECT_EQ(trace.path.front().fields.opcode, c.tree[0]["op"].get<int>());
        // Links each noted node to the one before it: first child plus answer. In the two-node
        // cycle this gives 0 + 1 = 1 and then 1's child 0 + 0 = 0.
        for (std::size_t k = 1; k < trace.path.size(); ++k)
            EXPECT_EQ(trace.path[k].node, trace.path[k - 1].fields.first_child + trace.path[k - 1].answer);
    }
}

// A tree section without nodes opens normally, but there is no node 0 to start from. The walk has
// to report a tree failure instead of reading a root.
TEST(TreeWalk, EmptyTreeSectionFails) {
    const TreeTables t(json::array());
    ASSERT_EQ(t.status(), vq9::TableStatus::ok);
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    EXPECT_TRUE(walk(s, t.set(), {}).failed());
}

TEST(TreeWalk, NegativeAnswerPassesTheBound) {
    // K358's byte 3 is 200, -56 taken signed: the walk goes to node 60 - 56.
    json tree = json::array({node(0, 3, 0, 0, 60)});
    // Fills nodes 1 to 60, each with its own position as CMD, so arriving at node 4 shows as CMD
    // 4. The `max` of 0 does not stop -56, because it limits answers upwards only; what catches a
    // negative answer is a position below node 0.
    for (int k = 1; k < 61; ++k) tree.push_back(leaf(k, 1028));
    const TreeTables t(tree);
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    const Walked w = walk(s, t.set(), {});
    EXPECT_EQ(w.out.cmd_number, 4);
    EXPECT_EQ(w.ghm(), "04H02Z");
}

// The 59 tests and the leaf are visited once each, so the walk needs 60 steps for 60 nodes. A
// guard against cycles that allowed fewer steps than the tree has nodes would turn this valid tree
// into a failure.
TEST(TreeWalk, LongChainWithinTheStepGuard) {
    // Every node but the last is a test leading to the next one: the walk
    // takes as many steps as a cycle-free tree can need.
    constexpr int kNodes = 60;
    json tree = json::array();
    // Opcode 11 always answers 0, so `child` alone decides the next node, and k + 1 makes a
    // straight chain.
    for (int k = 0; k < kNodes - 1; ++k) tree.push_back(node(11, 0, 0, 0, k + 1));
    tree.push_back(leaf(8, 1028));
    const TreeTables t(tree);
    BuiltStay s({diag_rum("K358", "", {})}, t.set());
    s.assemble();
    EXPECT_EQ(walk(s, t.set(), {}).ghm(), "08H02Z");
}

}  // namespace
