// The version-8.9 engine as the version-7.9 generator builds it in: the
// same steps, records and codes as libvq89 with two GHS rules fewer (no
// one-day Z410/Z411 rule in variant 1, no zeroing of the counts of a stay
// without GHS), the stay's storage reused and the stay_info lists left to
// the caller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/version_rules.h"
#include "engine89/module_engine89.h"
#include "tests/support/demo89_stays.h"

namespace {

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo89/tables/";

// The behaviours of the copy built into the version-7.9 generator.
constexpr vq9::BuildBehaviour kBuiltIn{.reuses_stay_storage = true,
                                       .one_day_z41_rule_in_variant_1 = false,
                                       .zeroes_counts_without_ghs = false};
constexpr vq9::BuildBehaviour kLibrary{};

const testsupport::DemoStay89& stay_named(const std::string& name) {
    static const std::vector<testsupport::DemoStay89> stays = testsupport::demo89_stays();
    for (const auto& s : stays)
        if (s.name == name) return s;
    throw std::runtime_error("no demo stay " + name);
}

struct Grouped {
    int32_t rc = 0;
    grp_result res{};
    ghs_result ghs{};
    stay_info info{};
};

Grouped group(vq89::ModuleEngine& engine, const testsupport::DemoStay89& s, int32_t variant) {
    grp_input in{};
    for (std::size_t i = 0; i < s.texts.size(); ++i) in.rum[i] = const_cast<char*>(s.texts[i].c_str());
    std::snprintf(in.table_dir, sizeof in.table_dir, "%s", kTables.c_str());
    in.rum_count = static_cast<int32_t>(s.texts.size());
    in.variant = variant;
    Grouped g;
    g.rc = engine.group(in, &g.res, &g.ghs, &g.info);
    return g;
}

TEST(BuiltInCopy89, DropsTheOneDayRuleInVariantOneAndTheZeroingInBoth) {
    // A one-day stay for Z410 whose GHM has a GHS (23C02Z, 7920), with a
    // listed dialysis act of two realisations.
    const auto& stay = stay_named("cosmetic surgery over one day with a dialysis: no GHS, no count");
    struct Case {
        const char* what;
        vq9::BuildBehaviour build;
        int32_t variant;
        const char* ghs;
        int32_t dialysis;
    };
    const Case cases[] = {
        {"library, variant 1", kLibrary, 1, "9999", 0},
        {"library, variant 2", kLibrary, 2, "9999", 0},
        {"built in, variant 1: the GHS of the table and its counts", kBuiltIn, 1, "7920", 2},
        {"built in, variant 2: no GHS, the counts as computed", kBuiltIn, 2, "9999", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vq89::ModuleEngine engine(c.build);
        const Grouped g = group(engine, stay, c.variant);
        EXPECT_EQ(std::string(g.res.cmd) + g.res.ghm, "23C02Z");
        EXPECT_STREQ(g.ghs.ghs, c.ghs);
        EXPECT_EQ(g.ghs.dialysis_acts, c.dialysis);
        EXPECT_EQ(g.ghs.short_stay, 0);
        EXPECT_EQ(g.ghs.high_days, 0);
        std::free(g.info.diag_list);  // the caller's, in every holder of a module engine
        std::free(g.info.act_list);
    }
}

TEST(BuiltInCopy89, GroupsEveryDemoStayAsTheLibraryForStaysThatKeepTheirGhs) {
    vq89::ModuleEngine built_in(kBuiltIn);
    vq89::ModuleEngine library(kLibrary);
    int compared = 0;
    for (const auto& s : testsupport::demo89_stays()) {
        SCOPED_TRACE(s.name);
        const Grouped a = group(built_in, s, 1);
        const Grouped b = group(library, s, 1);
        EXPECT_EQ(a.rc, b.rc);
        EXPECT_EQ(std::memcmp(&a.res, &b.res, sizeof a.res), 0);
        EXPECT_EQ(a.info.stay_length, b.info.stay_length);
        EXPECT_EQ(std::string(built_in.rumin(0), VQ89_RUM_RECORD_WIDTH),
                  std::string(library.rumin(0), VQ89_RUM_RECORD_WIDTH));
        if (std::string(b.ghs.ghs) != "9999") {
            EXPECT_EQ(std::memcmp(&a.ghs, &b.ghs, sizeof a.ghs), 0);
            ++compared;
        }
        for (const Grouped* g : {&a, &b}) {
            std::free(g->info.diag_list);
            std::free(g->info.act_list);
        }
    }
    EXPECT_GT(compared, 50);
}

}  // namespace
