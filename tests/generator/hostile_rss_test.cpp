// RSS files and unit files are outside input: whatever their bytes, a run
// ends with one of its results, writes only whole RSA records and never reads
// or writes outside a buffer (run under the sanitizers). The inputs are random
// but seeded, so a failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/module_engine.h"
#include "generator/entry_run.h"
#include "generator/built_in_engine.h"
#include "generator/run.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Rum;
using testsupport::TempDir;

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo/tables/";

struct Harness {
    vq9::ModuleEngine engine{korvalquenta::kCurrentEngineBuild};

    std::int32_t run(const TempDir& dir, korval::Config config) {
        const korval::RunPaths paths{
            .rss = dir.file("in.rss").string(),
            .rsa = dir.file("out.rsa").string(),
            .table_dir = kTables,
            .units = dir.file("units.txt").string(),
            .sequence = dir.file("out.seq").string(),
            .log = dir.file("out.log").string(),
            .differences = dir.file("out.diff").string(),
        };
        korval::RunSettings settings;
        settings.config = config;
        korval::BuiltInEngine port(engine);
        return korval::run_korval(paths, settings, port);
    }
};

// A few valid records of a few stays, grouped and not, CCAM and CdAM.
std::string base_file() {
    std::string out;
    for (int stay = 0; stay < 4; ++stay) {
        for (int unit = 0; unit < 2; ++unit) {
            Rum r;
            r.rss = "000000" + std::to_string(stay);
            r.version = stay % 2 == 0 ? "011" : "012";
            r.das = {"I10", "E119"};
            if (r.version == "011")
                r.ccam_acts = {testsupport::CcamAct{}};
            else
                r.cdam_acts = {testsupport::CdamAct{}};
            r.entry_mode = unit == 0 ? "8" : "6";
            r.provenance = unit == 0 ? " " : "1";
            r.exit_mode = unit == 0 ? "6" : "8";
            r.destination = unit == 0 ? "1" : " ";
            r.entry_date = unit == 0 ? "01012024" : "03012024";
            r.exit_date = unit == 0 ? "03012024" : "05012024";
            out += (stay == 2 ? testsupport::grouped("09", "06C10V", "000", r) : r.text()) + "\n";
        }
    }
    return out;
}

TEST(HostileRss, RandomBytesInTheRssAndUnitFiles) {
    ASSERT_TRUE(std::filesystem::exists(kTables + "arbredec.tab"));
    const std::string base = base_file();
    const std::string units = std::string(17, ' ') + "1001" + "01" + "01012020" + "   \n";
    std::mt19937 rng(424242);
    Harness h;
    for (int round = 0; round < 400; ++round) {
        TempDir dir;
        std::string rss = base;
        const int changes = static_cast<int>(rng() % 12);
        for (int k = 0; k < changes; ++k) {
            const std::size_t at = rng() % rss.size();
            switch (rng() % 4) {
                case 0: rss[at] = static_cast<char>(rng()); break;           // any byte
                case 1: rss[at] = '\n'; break;                               // a line cut
                case 2: rss.insert(at, "\r"); break;                         // a stray CR
                default: rss.erase(at, rng() % 40); break;                   // bytes lost
            }
        }
        if (rng() % 5 == 0) rss.resize(rng() % (rss.size() + 1));           // cut anywhere
        testsupport::write_file(dir.file("in.rss"), rss);
        std::string unit_file = units;
        if (rng() % 3 == 0) unit_file[rng() % unit_file.size()] = static_cast<char>(rng());
        testsupport::write_file(dir.file("units.txt"), unit_file);

        const std::int32_t rc = h.run(dir, rng() % 2 == 0 ? korval::Config::current : korval::Config::second);
        EXPECT_TRUE(rc == 0 || rc == 4 || rc == 6 || rc == 7) << "round " << round << ": " << rc;
        // Whole records only: the RSA file is empty or ends with a line end,
        // and has as many lines as the sequence-number file.
        const std::string rsa = testsupport::read_file(dir.file("out.rsa"));
        EXPECT_TRUE(rsa.empty() || rsa.back() == '\n') << "round " << round;
        EXPECT_EQ(testsupport::read_lines(dir.file("out.rsa")).size(),
                  testsupport::read_lines(dir.file("out.seq")).size())
            << "round " << round;
    }
}

}  // namespace
