// The korval command as a person runs it: help, wrong use, a run with its
// default output names, a run whose input cannot be read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Rum;
using testsupport::TempDir;

struct CommandRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs the built korval with `args` (already quoted for the shell).
CommandRun run_korval(const std::string& args) {
    const std::string command =
        std::string(VQ_BUILD_DIR) + "/bin/korval " + args + " 2>&1";
    CommandRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

const fs::path kTables = fs::path(VQ_BUILD_DIR) / "data/demo/tables";

TEST(KorvalCli, HelpExplainsTheOptions) {
    const CommandRun r = run_korval("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--tables", "--units", "--output-dir", "--rsa", "--sequence", "--log",
                               "--differences", "--config", "--version-text", "--quiet"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
}

TEST(KorvalCli, WrongUseSaysWhatToDo) {
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"", "--help"},
        {"--tables", "--help"},
        {"--config 993 --tables x input.rss", "991 or 992"},
        {"--no-such-option x", "--no-such-option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandRun r = run_korval(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

TEST(KorvalCli, RunWritesTheFourFilesAndShowsTheReport) {
    ASSERT_TRUE(fs::exists(kTables / "arbredec.tab")) << "the demo tables are built with the project";
    TempDir dir;
    Rum rum;
    rum.dp = "K358";
    testsupport::write_file(dir.file("march.rss"), rum.text() + "\n");
    const CommandRun r = run_korval("--no-progress --tables " + quoted(kTables) + " -o " +
                             quoted(dir.file("out")) + " " + quoted(dir.file("march.rss")));
    EXPECT_NE(r.output.find("Rapport d'ex\xC3\xA9" "cution"), std::string::npos) << r.output;
    for (const char* name : {"march.rsa", "march.seq", "march.log", "march.diff"})
        EXPECT_TRUE(fs::exists(dir.file("out") / name)) << name;
    EXPECT_EQ(testsupport::read_lines(dir.file("out") / "march.rsa").size(), 1u);
    EXPECT_EQ(testsupport::read_lines(dir.file("out") / "march.seq").size(), 1u);
    // The exit status is the generator's result: 0 clean, 7 a stay in error.
    EXPECT_TRUE(r.status == 0 || r.status == 7) << r.status;
}

TEST(KorvalCli, MissingInputEndsWithTwo) {
    TempDir dir;
    const CommandRun r = run_korval("--no-progress --tables " + quoted(kTables) + " -o " + quoted(dir.path()) +
                             " " + quoted(dir.file("absent.rss")));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("absent.rss"), std::string::npos) << r.output;
}

}  // namespace
