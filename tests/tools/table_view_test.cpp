// tabledump for people: the demo tables shown with the tree in words and the
// nodes that test each column, one code with every row and flag, and the
// source that tablebuild reads back into the same bytes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"
#include "tools/table_view.h"
#include "tools/tablekit/tablekit.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

const fs::path kBuild = VQ_BUILD_DIR;
const fs::path kTables = kBuild / "data/demo/tables";

int run(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(TableView, DumpedSourceBuildsTheSameBytes) {
    TempDir dir;
    const std::string dump = (kBuild / "bin/tabledump").string(), build = (kBuild / "bin/tablebuild").string();
    ASSERT_EQ(run(dump + " '" + kTables.string() + "' '" + dir.file("source.json").string() + "'"), 0);
    ASSERT_EQ(run(build + " '" + dir.file("source.json").string() + "' '" + dir.file("again").string() + "'"), 0);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kTables)) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(testsupport::read_file(dir.file("again") / entry.path().filename()),
                  testsupport::read_file(entry.path()));
        ++files;
    }
    EXPECT_EQ(files, 6u);
}

TEST(TableView, TreeInWordsAndTheNodesTestingEachColumn) {
    const nlohmann::json source = tablekit::dump_table_set(kTables);
    const std::string view = tools::table_set_view(source);
    // Nodes of the demo tree as data/demo/README.md describes them.
    for (const char* line : {
             "  [0] op 15 stay_kind (10, 0): a stay of several days with sessions or one day with sessions -> no: 1 yes: 2\n",
             "  [9] op 3 age_above (28, 1): older than 28 days (or one year or more) -> no: 90 yes: 91\n",
             "  [33] op 20 go_to (0, 0): go on with answer 0 -> node 30\n",
             "  [41] op 12 leaf (0, 6): leaf: GHM 06C10V, return code 0\n",
             "  [92] op 12 leaf (25, 90): leaf: GHM 90Z00Z, return code 25\n",
             "  [113] op 2 act_bit (27, 64): a retained act with act_row byte 27 & 64 -> no: 117 yes: 118\n",
         })
        EXPECT_NE(view.find(line), std::string::npos) << line;
    // The dialysis bit is the engine's and node 113's.
    EXPECT_NE(view.find("    bit 64: dialysis act (dialysis_acts); nodes 113\n"), std::string::npos) << view;
    EXPECT_NE(view.find("  05C06W   1501  4-12\n"), std::string::npos) << "GHS records with their bounds";
}

TEST(TableView, OneCodeWithEveryRowAndFlag) {
    const nlohmann::json source = tablekit::dump_table_set(kTables);
    const std::optional<std::string> i500 = tools::code_view(source, "I500");
    ASSERT_TRUE(i500);
    // I500: circulatory (byte 0 = 2), a complication (byte 1 = 1), its own
    // exclusion bit 4, which I501 excludes as well.
    EXPECT_NE(i500->find("    byte 0 = 2 (bits 2); its value read by nodes 2, 3\n"), std::string::npos) << *i500;
    const std::size_t level = i500->find("    byte 1 = 1 (bits 1); tested (& 3) by nodes 18, 26, 30,");
    EXPECT_NE(level, std::string::npos) << *i500;
    EXPECT_EQ(i500->find(" 25,", level), std::string::npos) << "node 25 tests bit 2 only";
    EXPECT_NE(i500->find("  exclusion bit: 4\n"), std::string::npos);
    EXPECT_NE(i500->find("  associated diagnoses it excludes: I501\n"), std::string::npos);

    // A CCAM code by its seven characters, a CdAM code, a check row.
    const std::optional<std::string> act = tools::code_view(source, "jvjf004");
    ASSERT_TRUE(act);
    EXPECT_NE(act->find("CCAM act JVJF0040"), std::string::npos);
    EXPECT_NE(act->find("byte 27 = 64 (bits 64); bit 64: dialysis act (dialysis_acts); tested (& 64) by nodes 113"),
              std::string::npos)
        << *act;
    ASSERT_TRUE(tools::code_view(source, "N401"));
    const std::optional<std::string> z038 = tools::code_view(source, "Z038");
    ASSERT_TRUE(z038);
    EXPECT_NE(z038->find("check byte 10 = 1: to review (codes 87, 93, 99)"), std::string::npos) << *z038;

    EXPECT_FALSE(tools::code_view(source, "K999"));
    TempDir dir;
    EXPECT_EQ(run((kBuild / "bin/tabledump").string() + " '" + kTables.string() + "' --code K999 2>/dev/null"), 2);
}

}  // namespace
