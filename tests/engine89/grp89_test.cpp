// libvq89 through its exported entries, as a host calls it, on the
// version-8.9 demo tables: the formats and lengths, the records and the
// published variables, the merging of units, the storage rule, both engine
// libraries in one process, and the cases both engines share, run against
// both.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/demo89_stays.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vq89_library.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::demo89_rum_text;

const std::string kTables89 = std::string(VQ_BUILD_DIR) + "/data/demo89/tables/";
const std::string kTables9 = std::string(VQ_BUILD_DIR) + "/data/demo/tables/";

// The records of one call. The GHS record has room for either library's
// (libvq9's is the longer), so that both can be called with these records:
// the other records are laid out alike in both.
struct Call {
    int32_t rc = 0;
    grp_result res{};
    alignas(8) std::array<unsigned char, 356> ghs_bytes{};
    stay_info info{};

    const ghs_result& ghs() const { return *reinterpret_cast<const ghs_result*>(ghs_bytes.data()); }
    std::string ghm() const { return std::string(res.cmd) + res.ghm; }
    // The return code as version 8.9 writes it: from the third character.
    std::string code89() const { return std::string(res.return_code + 2); }
    // The RUM-level codes of the area.
    std::vector<int32_t> area_codes() const {
        std::vector<int32_t> codes;
        for (int i = res.rum_errors[0] + 1; i < 100; ++i)
            if (res.rum_errors[i] != 0) codes.push_back(res.rum_errors[i]);
        return codes;
    }
};

using GrpFn = int32_t (*)(grp_input, grp_result*, ghs_result*, stay_info*);

grp_input input_of(const std::vector<std::string>& texts, const std::string& tables, int32_t variant = 1,
                   int32_t count = -1) {
    grp_input in{};
    for (std::size_t i = 0; i < texts.size() && i < VQ_MAX_RUMS; ++i) in.rum[i] = const_cast<char*>(texts[i].c_str());
    std::snprintf(in.table_dir, sizeof in.table_dir, "%s", tables.c_str());
    in.rum_count = count >= 0 ? count : static_cast<int32_t>(texts.size());
    in.variant = variant;
    return in;
}

Call call(GrpFn grp, const std::vector<std::string>& texts, const std::string& tables, int32_t variant = 1) {
    Call c;
    c.rc = grp(input_of(texts, tables, variant), &c.res, reinterpret_cast<ghs_result*>(c.ghs_bytes.data()), &c.info);
    return c;
}

// A "008" RUM (or "007" when `cdam`) of the demo with `da` DAs, `dad` DADs
// and `acts` acts.
std::string counted_rum(bool cdam, int da, int dad, int acts) {
    json rum = json::object();
    rum["version"] = cdam ? "007" : "008";
    rum["das"] = json::array();
    for (int i = 0; i < da; ++i) rum["das"].push_back("J189");
    rum["dads"] = json::array();
    for (int i = 0; i < dad; ++i) rum["dads"].push_back("Z880");
    rum["acts"] = json::array();
    for (int i = 0; i < acts; ++i) rum["acts"].push_back(json::array({cdam ? "H241" : "HHFA0160", "01"}));
    return demo89_rum_text(rum);
}

class Grp89 : public testing::Test {
protected:
    Call group(const std::vector<std::string>& texts, int32_t variant = 1) {
        *lib_.igs = 0;
        return call(lib_.grp, texts, kTables89, variant);
    }
    testsupport::Vq89Library lib_;
};

// ---------------------------------------------------------------------------
// Formats and lengths.

TEST_F(Grp89, LengthsFollowTheCountsOfEachFormat) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t length;
        bool accepted;
    };
    const std::string ccam = counted_rum(false, 2, 1, 3);
    const std::string cdam = counted_rum(true, 2, 1, 3);
    const Case cases[] = {
        {"008 with 2 DA, 1 DAD, 3 acts", ccam, 157, true},
        {"007 with the same counts", cdam, 145, true},
        {"008 one character longer", ccam + " ", 158, false},
        {"007 one character longer", cdam + " ", 146, false},
        {"008 one character shorter", ccam.substr(0, 156), 156, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.text.size(), c.length);
        const Call r = group({c.text});
        const std::vector<int32_t> codes = r.area_codes();
        const bool refused = std::find(codes.begin(), codes.end(), 59) != codes.end();
        EXPECT_EQ(refused, !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(r.rc, 59);
            EXPECT_EQ(r.code89(), "59");
            EXPECT_EQ(r.ghm(), "90Z00Z");
            EXPECT_EQ(r.res.rum_errors[1], 1);
            EXPECT_STREQ(r.ghs().ghs, "9999");
        }
    }
}

TEST_F(Grp89, VersionNineFormatsAreRefused) {
    for (const char* version : {"011", "012", "009", "   "}) {
        SCOPED_TRACE(version);
        testsupport::Rum v9;
        v9.version = version;
        const Call r = group({v9.text()});
        EXPECT_EQ(r.rc, 59);
        EXPECT_EQ(r.code89(), "59");
        EXPECT_EQ(r.ghm(), "90Z00Z");
        EXPECT_STREQ(r.ghs().ghs, "9999");
        EXPECT_EQ(r.ghs().dialysis_acts, 0);
    }
}

TEST_F(Grp89, MixedFormatVersionsFailWithCodeTwoOnTheLaterRum) {
    const Call r = group({counted_rum(true, 0, 0, 0), counted_rum(false, 0, 0, 0)});
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.code89(), "02");
    EXPECT_EQ(r.ghm(), "90Z00Z");
    const int32_t want[] = {2, 0, 1, 2, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.res.rum_errors[i], want[i]) << i;
}

TEST_F(Grp89, ReturnCodeTakesTheThirdAndFourthCharactersOnly) {
    Call r;
    std::memset(r.res.return_code, 'x', sizeof r.res.return_code);
    r.rc = lib_.grp(input_of({counted_rum(false, 0, 0, 1)}, kTables89), &r.res,
                    reinterpret_cast<ghs_result*>(r.ghs_bytes.data()), &r.info);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.res.return_code[0], 'x');  // bytes 19 and 20 are not written
    EXPECT_EQ(r.res.return_code[1], 'x');
    EXPECT_EQ(std::string(r.res.return_code + 2), "00");
    EXPECT_EQ(r.res.return_code[4], '\0');
}

// ---------------------------------------------------------------------------
// The published variables.

TEST_F(Grp89, RuminHoldsTheNinetyOneCharacterRecord) {
    json rum = {{"dp", "I10"}, {"dr", "E119"}, {"igs", "017"}, {"postal", "13008"}};
    group({demo89_rum_text(rum)});
    const std::string rec(lib_.rumin[0], VQ89_RUM_RECORD_WIDTH);
    EXPECT_EQ(rec.substr(0, 9), "750100042");    // FINESS, 1-9
    EXPECT_EQ(rec.substr(9, 3), "008");          // format version, 10-12
    EXPECT_EQ(rec.substr(28, 4), "1001");        // unit, 29-32
    EXPECT_EQ(rec.substr(32, 8), "01012024");    // entry date, 33-40
    EXPECT_EQ(rec.substr(42, 8), "03012024");    // exit date, 43-50
    EXPECT_EQ(rec.substr(52, 2), "  ");          // blanks, 53-54
    EXPECT_EQ(rec.substr(54, 5), "13008");       // postal code, 55-59
    EXPECT_EQ(rec.substr(65, 4), "    ");        // blanks, 66-69
    EXPECT_EQ(rec.substr(73, 6), "I10   ");      // DP, 74-79
    EXPECT_EQ(rec.substr(79, 3), "017");         // IGS, 80-82
    EXPECT_EQ(rec.substr(82, 3), "   ");         // blanks, 83-85
    EXPECT_EQ(rec.substr(85, 6), "E119  ");      // DR, 86-91
    EXPECT_EQ(*lib_.igs, 17);
    EXPECT_EQ(*lib_.lgacte, 8);
    group({counted_rum(true, 0, 0, 0)});
    EXPECT_EQ(*lib_.lgacte, 4);
}

// ---------------------------------------------------------------------------
// Checks of this version.

TEST_F(Grp89, FaultyExitDateWithAZeroModeAndNoDestinationRecordsFiftyFourOnce) {
    const json rum = {{"exit", "31022024"}, {"exit_mode", "0"}, {"destination", " "}};
    const Call r = group({demo89_rum_text(rum)});
    const std::vector<int32_t> codes = r.area_codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 54), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 30), 1);  // the exit date itself
}

// ---------------------------------------------------------------------------
// Tables.

TEST_F(Grp89, AMissingDiagnosisTableFailsWithNine) {
    testsupport::TempDir dir;
    for (const auto& e : fs::directory_iterator(kTables89))
        if (e.path().filename() != "diag10cr.tab") fs::copy_file(e.path(), dir.file(e.path().filename().string()));
    *lib_.igs = 0;
    const Call r = call(lib_.grp, {counted_rum(false, 0, 0, 1)}, dir.prefix());
    EXPECT_EQ(r.rc, 9);
    EXPECT_EQ(r.code89(), "09");
    EXPECT_EQ(r.ghm(), "90Z03Z");
    EXPECT_STREQ(r.ghs().ghs, "9999");
    EXPECT_EQ(r.res.general_codes[0], 9);
    EXPECT_EQ(r.info.diag_list, nullptr);
    // The next call opens the tables again: with every table, it groups.
    const Call again = group({counted_rum(false, 0, 0, 1)});
    EXPECT_EQ(again.rc, 0);
    EXPECT_NE(again.ghm().substr(0, 2), "90");
}

TEST_F(Grp89, CountZeroOrBelowClosesTheTablesAndTouchesNoRecord) {
    for (const int32_t count : {0, -3}) {
        SCOPED_TRACE(count);
        group({counted_rum(false, 0, 0, 1)});
        Call r;
        std::memset(&r.res, 0xAB, sizeof r.res);
        r.ghs_bytes.fill(0xCD);
        const grp_result before = r.res;
        const auto ghs_before = r.ghs_bytes;
        r.rc = lib_.grp(input_of({}, kTables89, 1, count), &r.res,
                        reinterpret_cast<ghs_result*>(r.ghs_bytes.data()), &r.info);
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(std::memcmp(&before, &r.res, sizeof before), 0);
        EXPECT_EQ(ghs_before, r.ghs_bytes);
    }
}

// ---------------------------------------------------------------------------
// The merging of units.

std::string unit_rum(const char* unit, const char* entry, const char* exit, const char* dp, int das) {
    json rum = {{"unit", unit}, {"entry", entry}, {"exit", exit}, {"dp", dp}, {"entry_mode", "6"},
                {"provenance", "1"}, {"exit_mode", "6"}, {"destination", "1"}};
    rum["das"] = json::array();
    for (int i = 0; i < das; ++i) rum["das"].push_back(i % 2 == 0 ? "J189" : "E119");
    return demo89_rum_text(rum);
}

// The first and last RUM of a stay enter and leave it as a whole.
std::vector<std::string> stay_of(std::vector<std::string> texts) {
    texts.front().replace(40, 2, "8 ");
    texts.back().replace(50, 2, "8 ");
    return texts;
}

TEST_F(Grp89, ConsecutiveRumsOfOneUnitBecomeOneRecord) {
    const Call r = group(stay_of({unit_rum("1001", "01012024", "03012024", "I10", 1),
                                  unit_rum("1001", "03012024", "05012024", "I10", 2),
                                  unit_rum("2002", "05012024", "06012024", "I10", 0)}));
    EXPECT_TRUE(r.rc == 0 || r.rc >= 60) << r.rc;
    EXPECT_EQ(r.res.rum_count, 2);
    EXPECT_EQ(r.res.rum_errors[0], 3);  // the codes stay those of the RUMs given
    const std::string merged(lib_.rumin[0], VQ89_RUM_RECORD_WIDTH);
    EXPECT_EQ(merged.substr(32, 8), "01012024");  // entry of the first member
    EXPECT_EQ(merged.substr(42, 8), "05012024");  // exit of the last
    EXPECT_EQ(merged.substr(40, 2), "8 ");        // mode of entry and provenance of the first
    EXPECT_EQ(merged.substr(50, 2), "61");        // mode of exit and destination of the last
    EXPECT_EQ(merged.substr(69, 2), "05");        // 1 + 2 DAs and 2 for the member that is not the main one
    EXPECT_EQ(std::string(lib_.rumin[1] + 28, 4), "2002");
    EXPECT_EQ(r.info.stay_length, 5);
}

TEST_F(Grp89, RumsOfOneUnitThatAreNotNeighboursStayApart) {
    const Call r = group(stay_of({unit_rum("1001", "01012024", "02012024", "I10", 0),
                                  unit_rum("2002", "02012024", "03012024", "I10", 0),
                                  unit_rum("1001", "03012024", "04012024", "I10", 0)}));
    EXPECT_EQ(r.res.rum_count, 3);
    EXPECT_EQ(std::string(lib_.rumin[2] + 28, 4), "1001");
}

TEST_F(Grp89, MergedRecordIsTheMainMembersWithItsDiagnosesFirst) {
    // The second member stays longer: it is the main one, and its DP leads
    // the merged RUM; the first member's DP becomes an associated diagnosis.
    const Call r = group(stay_of({unit_rum("1001", "01012024", "02012024", "J189", 0),
                                  unit_rum("1001", "02012024", "06012024", "I10", 0)}));
    EXPECT_EQ(r.res.rum_count, 1);
    EXPECT_EQ(r.res.main_rum, 0);
    const std::string merged(lib_.rumin[0], VQ89_RUM_RECORD_WIDTH);
    EXPECT_EQ(merged.substr(73, 6), "I10   ");
    EXPECT_EQ(merged.substr(69, 2), "02");  // no DA, 2 for the other member
    ASSERT_NE(r.info.diag_list, nullptr);
    const std::string diags(r.info.diag_list, static_cast<std::size_t>(r.info.diag_count) * 6);
    EXPECT_EQ(diags.substr(0, 6), "I10   ");
    EXPECT_NE(diags.find("J189  "), std::string::npos);
}

TEST_F(Grp89, MergedCountAboveNinetyNineIsWrittenNinetyNine) {
    const Call r = group(stay_of({unit_rum("1001", "01012024", "02012024", "I10", 50),
                                  unit_rum("1001", "02012024", "03012024", "I10", 50)}));
    EXPECT_EQ(r.res.rum_count, 1);
    EXPECT_EQ(std::string(lib_.rumin[0] + 69, 2), "99");  // 50 + 50 + 2 does not fit
    // The lists come from the stay arrays, not from those two characters:
    // the two codes of the DAs and the DP.
    ASSERT_NE(r.info.diag_list, nullptr);
    EXPECT_GE(r.info.diag_count, 3);
    EXPECT_TRUE(r.rc == 0 || r.rc >= 60) << r.rc;
}

// ---------------------------------------------------------------------------
// Storage: what a call allocated is the library's until its next call.

TEST_F(Grp89, ListsStayValidUntilTheNextCallAndMemoryDoesNotGrow) {
    const std::vector<std::string> stay = {counted_rum(false, 2, 1, 3)};
    const Call first = group(stay);
    ASSERT_NE(first.info.diag_list, nullptr);
    ASSERT_NE(first.info.act_list, nullptr);
    // Read after the call, as a host does: the lists are whole.
    EXPECT_EQ(std::strlen(first.info.diag_list), static_cast<std::size_t>(first.info.diag_count) * 6);
    // The retained acts, code and count: the three equal acts as one.
    EXPECT_EQ(first.info.act_count, 1);
    EXPECT_STREQ(first.info.act_list, "HHFA016003");

    for (int i = 0; i < 200; ++i) group(stay);  // the allocator settles
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 5000; ++i) group(stay);
    const std::size_t after = mallinfo2().uordblks;
    EXPECT_LE(after, before + 4096) << "memory in use grew from " << before << " to " << after;
}

TEST_F(Grp89, TheNextCallBuildsItsListsWhereTheLastOnesWereAndLeavesNothingOfThem) {
    const Call longer = group({counted_rum(false, 4, 0, 1)});
    ASSERT_NE(longer.info.diag_list, nullptr);
    const char* const diags = longer.info.diag_list;
    const std::size_t longer_length = std::strlen(diags);
    const Call shorter = group({counted_rum(false, 0, 0, 1)});
    ASSERT_LT(static_cast<std::size_t>(shorter.info.diag_count), static_cast<std::size_t>(longer.info.diag_count));
    // The same storage, holding the shorter list and nothing of the longer
    // one after its end.
    EXPECT_EQ(shorter.info.diag_list, diags);
    const std::size_t shorter_length = std::strlen(diags);
    EXPECT_EQ(shorter_length, static_cast<std::size_t>(shorter.info.diag_count) * 6);
    EXPECT_EQ(std::string(diags + shorter_length, longer_length - shorter_length),
              std::string(longer_length - shorter_length, '\0'));
}

TEST_F(Grp89, TheCallersRecordIsNeverUsedToFreeTheLists) {
    // A record whose lists point at the caller's own storage, as when
    // another engine filled it: libvq89 neither clears nor frees them.
    char mine[] = "mine";
    stay_info info{};
    info.diag_list = mine;
    info.act_list = mine;
    grp_result res{};
    alignas(8) std::array<unsigned char, 356> ghs{};
    lib_.grp(input_of({std::string(70, 'x')}, kTables89), &res, reinterpret_cast<ghs_result*>(ghs.data()), &info);
    EXPECT_EQ(info.diag_list, nullptr);  // a failed call: null lists, nothing freed
    info.diag_list = mine;
    info.act_list = mine;
    // The next call reclaims what it allocated itself, never these.
    lib_.grp(input_of({counted_rum(false, 0, 0, 1)}, kTables89), &res, reinterpret_cast<ghs_result*>(ghs.data()), &info);
    info.diag_list = mine;
    info.act_list = mine;
    lib_.grp(input_of({counted_rum(false, 0, 0, 1)}, kTables89), &res, reinterpret_cast<ghs_result*>(ghs.data()), &info);
    EXPECT_STREQ(mine, "mine");
}

// ---------------------------------------------------------------------------
// Both engine libraries in one process, called in turn.

class BothEngines : public testing::Test {
protected:
    testsupport::Vq89Library v89_;
    // libvq9 looked up through the same names (its records but the GHS one
    // are laid out alike; Call has room for its GHS record).
    testsupport::Vq89Library v9_{std::string(VQ_BUILD_DIR) + "/lib/libvq9.so"};
};

TEST_F(BothEngines, EachGroupsItsOwnFormatsWithItsOwnState) {
    const auto v9_free = reinterpret_cast<void (*)()>(v9_.find("free_ptr"));
    ASSERT_NE(v9_free, nullptr);
    EXPECT_FALSE(v89_.exports("free_ptr"));

    const std::string rum89 = counted_rum(false, 0, 0, 1);
    const std::string rum9 = testsupport::Rum{}.text();
    stay_info shared{};  // one record for both engines, as the private generator passes it
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        grp_result res{};
        alignas(8) std::array<unsigned char, 356> ghs{};
        *v9_.igs = 0;
        const int32_t rc9 = v9_.grp(input_of({rum9}, kTables9), &res, reinterpret_cast<ghs_result*>(ghs.data()), &shared);
        EXPECT_EQ(rc9, 0);
        EXPECT_EQ(std::string(res.return_code, 3), "000");  // "%03d" from the first character
        EXPECT_EQ(*v9_.lgacte, 8);
        EXPECT_EQ(std::string(v9_.rumin[0] + 9, 3), "011");
        v9_free();  // libvq9 frees its lists through the record
        EXPECT_EQ(shared.diag_list, nullptr);

        *v89_.igs = 0;
        const int32_t rc89 = v89_.grp(input_of({rum89}, kTables89), &res, reinterpret_cast<ghs_result*>(ghs.data()), &shared);
        EXPECT_EQ(rc89, 0);
        EXPECT_EQ(std::string(res.return_code + 2), "00");
        EXPECT_EQ(std::string(v89_.rumin[0] + 9, 3), "008");
        // libvq9's rumin still holds its own stay.
        EXPECT_EQ(std::string(v9_.rumin[0] + 9, 3), "011");
    }
}

// ---------------------------------------------------------------------------
// Cases both engines share, run against both.

struct EngineUnderTest {
    const char* name;
    std::string library;
    std::string tables;
    std::function<std::string(bool cdam)> rum;  // a valid one-RUM stay of either act kind
    std::size_t code_at;                        // where the return code's digits start
    std::size_t code_width;
};

std::vector<EngineUnderTest> engines() {
    return {
        {"version 9", std::string(VQ_BUILD_DIR) + "/lib/libvq9.so", kTables9,
         [](bool cdam) {
             testsupport::Rum r;
             if (cdam) {
                 r.version = "012";
                 r.cdam_acts = {testsupport::CdamAct{}};
             } else {
                 r.ccam_acts = {testsupport::CcamAct{}};
             }
             return r.text();
         },
         0, 3},
        {"version 8.9", std::string(VQ_BUILD_DIR) + "/lib/libvq89.so", kTables89,
         [](bool cdam) { return counted_rum(cdam, 0, 0, 1); }, 2, 2},
    };
}

TEST(SharedCases, BothEnginesAgreeOnTheCallItself) {
    for (const EngineUnderTest& e : engines()) {
        SCOPED_TRACE(e.name);
        testsupport::Vq89Library lib(e.library);
        const auto release = reinterpret_cast<void (*)()>(lib.find("free_ptr"));  // libvq9 only
        const auto code_of = [&](const Call& c) { return std::string(c.res.return_code + e.code_at, e.code_width); };
        const auto done = [&] {
            if (release != nullptr) release();
        };
        for (const bool cdam : {false, true}) {
            const std::string rum = e.rum(cdam);
            struct Case {
                const char* what;
                std::vector<std::string> texts;
                int32_t rc;
                const char* ghm;  // null: not an error GHM
            };
            std::string other_kind = e.rum(!cdam);
            const Case cases[] = {
                {"a valid stay", {rum}, 0, nullptr},
                {"one character more", {rum + " "}, 59, "90Z00Z"},
                {"a text far too short", {rum.substr(0, 40)}, 59, "90Z00Z"},
                {"an empty text", {std::string()}, 59, "90Z00Z"},
                {"the other act kind second", {rum, other_kind}, 2, "90Z00Z"},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (cdam ? ", CdAM" : ", CCAM"));
                const Call r = call(lib.grp, c.texts, e.tables);
                if (c.rc == 0) {
                    EXPECT_TRUE(r.rc == 0 || r.rc >= 60) << r.rc;
                    EXPECT_NE(r.ghm(), "90Z00Z");
                    EXPECT_NE(r.ghm(), "90Z03Z");
                    EXPECT_NE(r.info.diag_list, nullptr);
                } else {
                    EXPECT_EQ(r.rc, c.rc);
                    char want[4];
                    std::snprintf(want, sizeof want, e.code_width == 3 ? "%03d" : "%02d", c.rc);
                    EXPECT_EQ(code_of(r), want);
                    EXPECT_EQ(r.ghm(), c.ghm);
                    EXPECT_STREQ(r.ghs().ghs, "9999");
                    EXPECT_EQ(r.info.diag_list, nullptr);
                }
                done();
            }
        }
        // Thirty RUM pointers read as twenty-five.
        std::vector<std::string> many(30, e.rum(false));
        for (std::size_t i = 0; i < many.size(); ++i) {
            char rss[8];
            std::snprintf(rss, sizeof rss, "%07d", 1);
            many[i].replace(12, 7, rss);
        }
        grp_input in = input_of(many, e.tables);
        in.rum_count = 30;
        Call r;
        r.rc = lib.grp(in, &r.res, reinterpret_cast<ghs_result*>(r.ghs_bytes.data()), &r.info);
        EXPECT_EQ(r.res.rum_errors[0], 25);
        done();
    }
}

}  // namespace
