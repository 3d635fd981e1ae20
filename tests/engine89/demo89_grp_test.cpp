// Every stay of the version-8.9 demo (data/demo89/stays.json) grouped by
// libvq89 on the demo tables, as a host calls it: the GHM, the return code,
// the RUM count after the merging, the length of stay and the whole GHS
// record of variant 1 (and of variant 2 where the file gives it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/demo89_stays.h"
#include "tests/support/vq89_library.h"

namespace {

using testsupport::DemoStay89;

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo89/tables/";

struct Grouped {
    int32_t rc = 0;
    grp_result res{};
    ghs_result ghs{};
    stay_info info{};
};

Grouped group(testsupport::Vq89Library& lib, const DemoStay89& s, int32_t variant) {
    Grouped g;
    grp_input in{};
    for (std::size_t i = 0; i < s.texts.size() && i < VQ_MAX_RUMS; ++i) in.rum[i] = const_cast<char*>(s.texts[i].c_str());
    std::snprintf(in.table_dir, sizeof in.table_dir, "%s", kTables.c_str());
    in.rum_count = static_cast<int32_t>(s.texts.size());
    in.variant = variant;
    *lib.igs = 0;
    g.rc = lib.grp(in, &g.res, &g.ghs, &g.info);
    return g;
}

void expect_ghs(const ghs_result& got, const nlohmann::json& want) {
    EXPECT_EQ(std::string(got.ghs), want.at("ghs").get<std::string>());
    EXPECT_EQ(got.high_days, want.at("high_days").get<int>());
    EXPECT_EQ(got.short_stay, want.at("short_stay").get<int>());
    EXPECT_EQ(got.rea_days, want.at("rea_days").get<int>());
    EXPECT_EQ(got.dialysis_acts, want.at("dialysis_acts").get<int>());
    EXPECT_EQ(got.act_count_1, want.at("act_count_1").get<int>());
    EXPECT_EQ(got.act_count_2, want.at("act_count_2").get<int>());
    EXPECT_EQ(got.act_count_3, want.at("act_count_3").get<int>());
    EXPECT_EQ(got.act_group_type, want.at("act_group_type").get<int>());
    EXPECT_EQ(got.has_z7580, want.at("has_z7580").get<int>());
    EXPECT_EQ(got.entry_exit_zero, want.at("entry_exit_zero").get<int>());
}

TEST(Demo89Grouping, EveryStayGroupsAsTheFileSays) {
    testsupport::Vq89Library lib;
    const std::vector<DemoStay89> stays = testsupport::demo89_stays();
    ASSERT_GT(stays.size(), 50u);
    // What the file reaches, so that the comparison covers the steps of this
    // version: merged units, intensive-care days, both fixed-list counts,
    // stays without GHS and rejected stays.
    int merged = 0, rea = 0, dialysis = 0, radiotherapy = 0, no_ghs = 0, rejected = 0;
    for (const DemoStay89& s : stays) {
        SCOPED_TRACE(s.name);
        const Grouped g = group(lib, s, 1);
        merged += g.res.rum_count < static_cast<int32_t>(s.texts.size()) ? 1 : 0;
        rea += g.ghs.rea_days > 0 ? 1 : 0;
        dialysis += g.ghs.dialysis_acts > 0 ? 1 : 0;
        radiotherapy += g.ghs.act_count_1 + g.ghs.act_count_2 + g.ghs.act_count_3 > 0 ? 1 : 0;
        no_ghs += std::string(g.ghs.ghs) == "9999" ? 1 : 0;
        rejected += g.rc > 0 && g.rc < 60 ? 1 : 0;
        EXPECT_EQ(std::string(g.res.cmd) + g.res.ghm, s.ghm);
        EXPECT_EQ(g.rc, s.return_code);
        char code[4];  // room for a sign the compiler sees
        std::snprintf(code, sizeof code, "%02d", s.return_code % 100);
        EXPECT_EQ(std::string(g.res.return_code + 2), code);
        EXPECT_EQ(g.res.rum_count, s.rum_count);
        EXPECT_EQ(g.info.stay_length, s.stay_length);
        expect_ghs(g.ghs, s.ghs);
        if (!s.ghs_variant2.is_null()) {
            SCOPED_TRACE("variant 2");
            expect_ghs(group(lib, s, 2).ghs, s.ghs_variant2);
        }
    }
    EXPECT_GT(merged, 0);
    EXPECT_GT(rea, 0);
    EXPECT_GT(dialysis, 0);
    EXPECT_GT(radiotherapy, 0);
    EXPECT_GT(no_ghs, 0);
    EXPECT_GT(rejected, 0);
}

}  // namespace
