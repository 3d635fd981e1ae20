// RUM texts and table files are outside input: whatever their bytes, grp gives
// a defined result and never reads or writes outside a buffer (run under the
// sanitizers). The inputs are random but seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/module_engine.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/tablekit/tablekit.h"

namespace {

using testsupport::Rum;
using testsupport::TempDir;

// A small classification that reaches every step: a test node, leaves, GHS
// records, diagnoses with exclusions, CCAM and CdAM acts.
nlohmann::json small_source() {
    return nlohmann::json::parse(R"({
      "version": "11",
      "ghs": [{"ghm": "05C02Z", "ghs": 1234, "high": 15, "low": 2},
              {"ghm": "05M02Z", "ghs": 1235, "high": 10, "low": 1}],
      "tree": [{"op": 2, "p1": 0, "p2": 128, "max": 1, "child": 1},
               {"op": 12, "p1": 0, "p2": 5, "max": 0, "child": 3028},
               {"op": 6, "p1": 130, "p2": 1, "max": 1, "child": 3},
               {"op": 12, "p1": 0, "p2": 5, "max": 0, "child": 28},
               {"op": 12, "p1": 21, "p2": 5, "max": 0, "child": 29}],
      "diagnoses": [{"code": "K358", "row": {"5": 1, "2": 1}, "exclusion_bit": 3, "excludes": [3]},
                    {"code": "I10", "row": {"5": 1, "2": 1}, "exclusion_bit": 4, "excludes": [3, 4]},
                    {"code": "E119", "row": {"5": 1}, "check": {"7": 1}}],
      "ccam": [{"code": "HLFA0160", "row": {"0": 128, "16": 1, "27": 84}}],
      "cdam": [{"code": "K483", "row": {"0": 128, "16": 1, "22": 6}}]
    })");
}

struct Harness {
    vq9::ModuleEngine engine{vq9::BuildBehaviour{}};

    // Groups `texts` with the tables of `dir` and checks the result's shape.
    std::int32_t group(const std::vector<std::string>& texts, const std::string& dir) {
        grp_input in{};
        for (std::size_t i = 0; i < texts.size() && i < VQ_MAX_RUMS; ++i)
            in.rum[i] = const_cast<char*>(texts[i].c_str());
        std::snprintf(in.table_dir, sizeof in.table_dir, "%s", dir.c_str());
        in.rum_count = static_cast<std::int32_t>(texts.size());
        in.variant = 1;
        grp_result res{};
        ghs_result ghs{};
        stay_info info{};
        const std::int32_t rc = engine.group(in, &res, &ghs, &info);
        EXPECT_GE(rc, 0);
        EXPECT_LE(rc, 999);
        EXPECT_EQ(std::strlen(res.cmd), 2u);
        EXPECT_EQ(std::strlen(res.ghm), 4u);
        EXPECT_EQ(std::strlen(res.return_code), 3u);
        EXPECT_EQ(std::strlen(ghs.ghs), 4u);
        if (info.diag_list != nullptr) {
            EXPECT_EQ(std::strlen(info.diag_list), 6u * static_cast<std::size_t>(info.diag_count));
        }
        engine.free_ptr();
        std::free(info.diag_list);
        std::free(info.act_list);
        return rc;
    }
};

Rum full_rum() {
    Rum r;
    r.dr = "I10";
    r.das = {"E119", "I10", "K35+"};
    r.dads = {"Z921"};
    r.ccam_acts = {testsupport::CcamAct{}, testsupport::CcamAct{}};
    return r;
}

TEST(HostileInput, RandomBytesInRumTexts) {
    TempDir dir;
    tablekit::build_table_set(small_source(), dir.path());
    Harness h;
    std::mt19937 rng(20241222);
    const std::string base = full_rum().text();
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        // Change a few bytes anywhere, counts and versions included, and
        // sometimes the length.
        const int changes = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < changes; ++k)
            text[rng() % text.size()] = static_cast<char>(1 + rng() % 255);
        if (rng() % 4 == 0) text.resize(rng() % (base.size() + 40), 'Z');
        std::vector<std::string> stay{text};
        if (rng() % 3 == 0) stay.push_back(base);
        h.group(stay, dir.prefix());
    }
}

TEST(HostileInput, ChangedBytesInTableFiles) {
    const auto images = tablekit::build_images(small_source());
    std::mt19937 rng(7);
    const std::vector<std::string> stay{full_rum().text()};
    Harness h;
    for (int round = 0; round < 600; ++round) {
        TempDir dir;
        for (const auto& [name, bytes] : images) {
            std::vector<std::uint8_t> b = bytes;
            // Mostly the header and descriptors, where offsets and widths live.
            const int changes = static_cast<int>(rng() % 4);
            for (int k = 0; k < changes; ++k) {
                const std::size_t at = rng() % 2 == 0 ? rng() % std::min<std::size_t>(b.size(), 160)
                                                      : rng() % b.size();
                b[at] = static_cast<std::uint8_t>(rng());
            }
            if (rng() % 8 == 0) b.resize(rng() % (b.size() + 1));
            testsupport::write_file(dir.file(name), std::string(b.begin(), b.end()));
        }
        h.group(stay, dir.prefix());
    }
}

}  // namespace
