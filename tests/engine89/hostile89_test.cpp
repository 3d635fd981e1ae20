// The version-8.9 engine on hostile input: RUM texts of any bytes and
// lengths, stays whose units merge, and a tree whose leaf gives a return
// code of three digits. Every call gives records of the right shape and
// never writes past them (the sanitizer build watches the rest).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/version_rules.h"
#include "engine89/module_engine89.h"
#include "tests/support/demo89_stays.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

using nlohmann::json;

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo89/tables/";

// The records of a call, each with a guard after it.
struct Guarded {
    grp_result res;
    char res_guard[8];
    ghs_result ghs;
    char ghs_guard[8];
};

struct Harness {
    vq89::ModuleEngine engine{vq9::BuildBehaviour{}};

    // Groups `texts` and checks the shape of what the call wrote.
    std::int32_t group(const std::vector<std::string>& texts, const std::string& dir, int32_t variant = 1) {
        grp_input in{};
        for (std::size_t i = 0; i < texts.size() && i < VQ_MAX_RUMS; ++i) in.rum[i] = const_cast<char*>(texts[i].c_str());
        std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir.c_str());
        in.rum_count = static_cast<int32_t>(texts.size());
        in.variant = variant;
        Guarded g;
        std::memset(&g, 'g', sizeof g);
        stay_info info{};
        const std::int32_t rc = engine.group(in, &g.res, &g.ghs, &info);
        EXPECT_GE(rc, 0);
        EXPECT_EQ(std::strlen(g.res.cmd), 2u);
        EXPECT_EQ(std::strlen(g.res.ghm), 4u);
        EXPECT_EQ(g.res.return_code[0], 'g');  // the first two characters are not written
        EXPECT_EQ(g.res.return_code[1], 'g');
        EXPECT_EQ(std::strlen(g.res.return_code + 2), 2u);
        EXPECT_EQ(std::strlen(g.ghs.ghs), 4u);
        EXPECT_GE(g.res.rum_count, 1);
        EXPECT_LE(g.res.rum_count, static_cast<int32_t>(texts.size()));
        EXPECT_EQ(std::string(g.res_guard, 8), std::string(8, 'g'));
        EXPECT_EQ(std::string(g.ghs_guard, 8), std::string(8, 'g'));
        if (info.diag_list != nullptr) {
            EXPECT_EQ(std::strlen(info.diag_list), 6u * static_cast<std::size_t>(info.diag_count));
        }
        if (info.act_list != nullptr) {
            EXPECT_EQ(std::strlen(info.act_list),
                      static_cast<std::size_t>(info.act_count) * (static_cast<std::size_t>(*engine.published().lgacte) + 2));
        }
        std::free(info.diag_list);
        std::free(info.act_list);
        engine.release_stay();
        return rc;
    }
};

// A stay of RUMs of the given units, one day each and linked by
// transfers, each with every part of the text: DAs, a DAD, acts that the
// qualification reads, `das` associated diagnoses.
std::vector<std::string> chain(const char* version, const std::vector<const char*>& units, int das = 3) {
    const bool cdam = std::string(version) == "007";
    json acts = json::array();
    acts.push_back(json::array({cdam ? "D170" : "GLLD0150", "03"}));
    acts.push_back(json::array({cdam ? "N122" : "JVJF0040", "  "}));
    json da = json::array();
    for (int i = 0; i < das; ++i) da.push_back(i % 3 == 0 ? "E119" : i % 3 == 1 ? "J189" : "K35+");
    std::vector<std::string> stay;
    const int n = static_cast<int>(units.size());
    for (int i = 0; i < n; ++i) {
        char entry[24], exit[24];  // room for any int the compiler sees
        std::snprintf(entry, sizeof entry, "%02d012024", i + 1);
        std::snprintf(exit, sizeof exit, "%02d012024", i + 2);
        stay.push_back(testsupport::demo89_rum_text({{"version", version},
                                                     {"unit", units[static_cast<std::size_t>(i)]},
                                                     {"igs", "020"},
                                                     {"dr", "I10"},
                                                     {"entry", entry},
                                                     {"exit", exit},
                                                     {"entry_mode", i == 0 ? "8" : "6"},
                                                     {"provenance", i == 0 ? " " : "1"},
                                                     {"exit_mode", i == n - 1 ? "8" : "6"},
                                                     {"destination", i == n - 1 ? " " : "1"},
                                                     {"das", da},
                                                     {"dads", json::array({"Z921"})},
                                                     {"acts", acts}}));
    }
    return stay;
}

TEST(HostileInput89, CleanChainsMerge) {
    Harness h;
    for (const char* version : {"008", "007"}) {
        SCOPED_TRACE(version);
        const std::int32_t rc = h.group(chain(version, {"1001", "1001", "2002", "2002", "1001"}), kTables);
        EXPECT_TRUE(rc == 0 || rc >= 60) << rc;
        EXPECT_EQ(h.engine.grouping().result.rum_count, 3);
    }
}

TEST(HostileInput89, RandomBytesInStaysThatMerge) {
    Harness h;
    std::mt19937 rng(20240103);
    const std::vector<const char*> units[] = {{"1001"}, {"1001", "1001"}, {"1001", "1001", "2002"},
                                              {"1001", "2002", "2002", "2002"}};
    for (const char* version : {"008", "007"}) {
        SCOPED_TRACE(version);
        for (int round = 0; round < 2000; ++round) {
            std::vector<std::string> stay = chain(version, units[rng() % std::size(units)]);
            // Change a few bytes of one RUM anywhere, counts and units
            // included, and sometimes its length; a few stays stay clean.
            if (rng() % 5 != 0) {
                std::string& text = stay[rng() % stay.size()];
                const std::size_t length = text.size();
                const int changes = 1 + static_cast<int>(rng() % 6);
                for (int k = 0; k < changes; ++k) text[rng() % text.size()] = static_cast<char>(1 + rng() % 255);
                if (rng() % 4 == 0) text.resize(rng() % (length + 40), '9');
            }
            h.group(stay, kTables, 1 + static_cast<int32_t>(rng() % 2));
        }
    }
}

TEST(HostileInput89, CountsThatFillTheMergedFieldsBeyondTheirWidth) {
    // Twenty-five RUMs of one unit with 40 DAs each: the merged counts do not
    // fit two characters, the lists still come from the stay arrays.
    const std::vector<std::string> stay = chain("008", std::vector<const char*>(VQ_MAX_RUMS, "1001"), 40);
    Harness h;
    const std::int32_t rc = h.group(stay, kTables);
    EXPECT_TRUE(rc == 0 || rc >= 60) << rc;
    EXPECT_EQ(std::string(h.engine.rumin(0) + 69, 2), "99");
    EXPECT_EQ(std::string(h.engine.rumin(0) + 71, 2), "50");  // two acts in each of 25 RUMs
}

TEST(HostileInput89, ALeafCodeOfThreeDigitsIsCutToTheField) {
    testsupport::TempDir dir;
    tablekit::build_table_set(json::parse(R"({
      "version": "89",
      "ghs": [{"ghm": "05M02Z", "ghs": 1235, "high": 10, "low": 1}],
      "tree": [{"op": 12, "p1": 150, "p2": 5, "max": 0, "child": 3028}],
      "diagnoses": [{"code": "K358", "row": {"5": 1}}],
      "ccam": [{"code": "HHFA0160", "row": {"16": 1}}],
      "cdam": [{"code": "K483", "row": {"16": 1}}]
    })"), dir.path());
    Harness h;
    grp_input in{};
    const std::string rum = testsupport::demo89_rum_text({{"acts", json::array({json::array({"HHFA0160", "01"})})}});
    in.rum[0] = const_cast<char*>(rum.c_str());
    std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir.prefix().c_str());
    in.rum_count = 1;
    in.variant = 1;
    Guarded g;
    std::memset(&g, 'g', sizeof g);
    stay_info info{};
    const std::int32_t rc = h.engine.group(in, &g.res, &g.ghs, &info);
    EXPECT_EQ(rc, 150);  // grp returns the value
    EXPECT_EQ(std::string(g.res.cmd) + g.res.ghm, "05M02Z");
    EXPECT_EQ(std::string(g.res.return_code + 2), "15");  // cut to two characters
    EXPECT_EQ(g.res.rum_errors[0], 1);                    // byte 24 on, as written
    EXPECT_EQ(g.res.tree_codes[0], 150);
    std::free(info.diag_list);
    std::free(info.act_list);
}

}  // namespace
