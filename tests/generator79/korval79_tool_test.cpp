// The korval79 command: the outputs of a whole run in their folder, the copy
// beside the input and transcod.err in the current folder, the exit status of
// the entry's result, and the old outputs kept by a run cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/demo89_stays.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::run_tool;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo89/tables";

std::string stay_line(const std::string& rss) {
    return "89" "06C09W" " 110" "000" +
           testsupport::demo89_rum_text({{"acts", nlohmann::json::array({nlohmann::json::array({"HHFA0160", "01"})})}},
                                        rss);
}

TEST(Korval79Tool, HelpSaysWhereTheCopyAndTheErrorFileGo) {
    testsupport::TempDir dir;
    const testsupport::CommandRun help = run_tool(dir, "korval79", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("RSS_FILE.recod"), std::string::npos);
    EXPECT_NE(help.out.find("transcod.err is created in the current folder"), std::string::npos);
    EXPECT_EQ(help.out.find("--units"), std::string::npos);
}

TEST(Korval79Tool, WholeRunThenARunCutShort) {
    testsupport::TempDir dir;
    const fs::path in = dir.file("march.rss");
    testsupport::write_file(in, stay_line("0000001") + "\n" + stay_line("0000002") + "\n");
    const std::string cd = "-t " + q(kTables) + " -o " + q(dir.file("out")) + " --no-progress " + q(in);
    // The command's current folder is the test's own: transcod.err goes there.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    testsupport::CommandRun r = run_tool(dir, "korval79", cd);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("transcod.err")));
    EXPECT_EQ(read_file(dir.file("out/march.seq")),
              "000000000100000010000000001\n000000000200000020000000002\n");
    EXPECT_EQ(read_file(dir.file("out/march.rsa")).substr(12, 10), "XXXXXXXXXX");
    EXPECT_TRUE(fs::exists(dir.file("march.rss.recod")));
    EXPECT_NE(r.out.find("CCAM transcoding:"), std::string::npos);
    EXPECT_NE(r.out.find("Version 793"), std::string::npos);

    // An ungrouped first line: the entry's 4, the old outputs left as they were.
    testsupport::write_file(in, testsupport::demo89_rum_text(nlohmann::json::object()) + "\n");
    r = run_tool(dir, "korval79", cd);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("Format de fichier non accept"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir.file("out/march.seq")),
              "000000000100000010000000001\n000000000200000020000000002\n");
    EXPECT_TRUE(fs::exists(dir.file("out/march.failed.log")));
    fs::current_path(before);
}

// Stays grouped on several threads give the outputs of one thread.
TEST(Korval79Tool, JobsGiveTheOutputsOfOneThread) {
    testsupport::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    const fs::path in = dir.file("in.rss");
    ASSERT_EQ(run_tool(dir, "rssgen", "--seed 5 --rums 3000 --faulty 0.05 --forms 107,108,109,110 -o " + q(in)).status,
              0);
    for (const char* jobs : {"1", "4"}) {
        const testsupport::CommandRun r = run_tool(
            dir, "korval79", std::string("-q -j ") + jobs + " -t " + q(kTables) + " -o " + q(dir.file(jobs)) + " " + q(in));
        EXPECT_EQ(r.status, 7) << r.err;  // the faulty records
    }
    for (const char* name : {"in.rsa", "in.seq", "in.diff"})
        EXPECT_TRUE(read_file(dir.file("1") / name) == read_file(dir.file("4") / name)) << name;
    EXPECT_FALSE(read_file(dir.file("1") / "in.rsa").empty());
    fs::current_path(before);
}

}  // namespace
