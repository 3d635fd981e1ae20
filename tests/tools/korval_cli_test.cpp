// The korval command as a person runs it: help, wrong use, a run with its
// default output names, a failed run that leaves the good outputs of an
// earlier one as they were, the check of the tables before the run, and the
// summary by codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "engine/code_catalogue.h"
#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Rum;
using testsupport::TempDir;

constexpr int kWrongUse = 64;

struct CommandRun {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command, its standard error stream with its output.
CommandRun run_shell(const std::string& shell_command) {
    const std::string command = "{ " + shell_command + "; } 2>&1";
    CommandRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

const std::string kKorval = std::string(VQ_BUILD_DIR) + "/bin/korval";

// Runs the built korval with `args` (already quoted for the shell).
CommandRun run_korval(const std::string& args) { return run_shell(kKorval + " " + args); }

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

const fs::path kTables = fs::path(VQ_BUILD_DIR) / "data/demo/tables";

// The bytes of every file of a folder, by name.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = testsupport::read_file(entry.path());
    return files;
}

// A copy of the demo tables, for a test to damage.
fs::path copy_of_tables(const TempDir& dir) {
    const fs::path copy = dir.file("tables");
    fs::create_directory(copy);
    for (const auto& entry : fs::directory_iterator(kTables)) fs::copy_file(entry.path(), copy / entry.path().filename());
    return copy;
}

TEST(KorvalCli, HelpExplainsTheOptionsAndTheExitStatuses) {
    const CommandRun r = run_korval("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--tables", "--units", "--output-dir", "--rsa", "--sequence", "--log", "--differences",
                               "--config", "--version-text", "--quiet", "--no-table-check", "--utf8-log", "--version"})
        EXPECT_NE(r.output.find(option), std::string::npos) << option;
    for (const char* status : {"\n  0 ", "\n  2 ", "\n  6 ", "\n  7 ", "\n  64 "})
        EXPECT_NE(r.output.find(status), std::string::npos) << status;
    const CommandRun v = run_korval("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.output.rfind("korval ", 0), 0u) << v.output;
}

TEST(KorvalCli, WrongUseNamesTheProblemInOneLineAndWritesNothing) {
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), Rum{}.text() + "\n");
    const std::string in = quoted(dir.file("in.rss"));
    const std::string tables = quoted(kTables);
    const std::string out = " -o " + quoted(dir.file("out"));
    fs::create_hard_link(dir.file("in.rss"), dir.file("hard.rss"));
    // An input named as the log of a failed run would be.
    testsupport::write_file(dir.file("x.failed.log"), Rum{}.text() + "\n");
    struct Case {
        std::string args;
        std::string says;
    };
    const Case cases[] = {
        {"", "RSS_FILE is required"},
        {"--tables " + tables + out, "RSS_FILE is required"},
        {in + out, "--tables is required"},
        {"--tables", "--tables"},
        {"--no-such-option x", "unknown option --no-such-option"},
        {"--no-such-option=3 --tables " + tables + " " + in, "unknown option --no-such-option"},
        {"-Z --tables " + tables + " " + in, "unknown option -Z"},
        {"--config 993 --tables " + tables + out + " " + in, "993"},
        {"--tables " + tables + out + " " + quoted(dir.file("absent.rss")), "no such file"},
        {"--tables " + tables + out + " " + quoted(dir.path()), "is a folder, not a file"},
        {"--tables " + quoted(dir.file("absent")) + out + " " + in, "no such folder"},
        {"--tables " + in + out + " " + in, "is a file, not a folder"},
        {"--units " + quoted(dir.file("absent.um")) + " --tables " + tables + out + " " + in, "no such file"},
        {"--rsa " + quoted(dir.file("nowhere/x.rsa")) + " --tables " + tables + out + " " + in, "no such folder"},
        {"--log " + quoted(dir.path()) + " --tables " + tables + out + " " + in, "is a folder"},
        {"--output-dir " + in + " --tables " + tables + " " + in, "is a file, not a folder"},
        {"--rsa " + in + " --tables " + tables + out + " " + in, "is the input file"},
        {"--differences " + quoted(dir.file("hard.rss")) + " --tables " + tables + out + " " + in,
         "is the input file"},
        {"--log " + quoted(dir.file("x.log")) + " --tables " + tables + out + " " + quoted(dir.file("x.failed.log")),
         "the failed-run log file " + dir.file("x.failed.log").string() + " is the input file"},
        {"--rsa " + quoted(dir.file("k.failed.log")) + " --log " + quoted(dir.file("k.log")) + " --tables " + tables +
             out + " " + in,
         "the RSA and failed-run log files are both"},
        {"--utf8-log --rsa " + quoted(dir.file("k.utf8.log")) + " --log " + quoted(dir.file("k.log")) +
             " --tables " + tables + out + " " + in,
         "the RSA and UTF-8 log files are both"},
        {"--tables " + tables + out + " " + in + " " + in, "unexpected argument"},
        {"--quiet=maybe --tables " + tables + out + " " + in, "--quiet = maybe"},
        {"--jobs 0 --tables " + tables + out + " " + in, "--jobs"},
        {"-j x --tables " + tables + out + " " + in, "--jobs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CommandRun r = run_korval(c.args);
        EXPECT_EQ(r.status, kWrongUse);
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // The problem, then the hint to run --help.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 2) << r.output;
        EXPECT_NE(r.output.find("korval --help"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir.file("out"))) << "nothing is written on wrong use";
    }
}

TEST(KorvalCli, RunWritesTheFourFilesAndShowsTheReportAndTheCodes) {
    ASSERT_TRUE(fs::exists(kTables / "arbredec.tab")) << "the demo tables are built with the project";
    TempDir dir;
    Rum clean;
    clean.dp = "K358";
    Rum blank_sex;
    blank_sex.rss = "0000002";
    blank_sex.sex = " ";
    Rum other_version;
    other_version.rss = "0000003";
    other_version.version = "013";
    testsupport::write_file(dir.file("march.rss"),
                            clean.text() + "\n" + blank_sex.text() + "\n" + other_version.text() + "\n");
    // Options written both ways: "--opt=value" and "--opt value".
    const CommandRun r = run_korval("--no-progress --tables=" + quoted(kTables) + " -o " + quoted(dir.file("out")) +
                                    " " + quoted(dir.file("march.rss")));
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_NE(r.output.find("Rapport d'ex\xC3\xA9" "cution"), std::string::npos) << r.output;
    for (const char* name : {"march.rsa", "march.seq", "march.log", "march.diff"})
        EXPECT_TRUE(fs::exists(dir.file("out") / name)) << name;
    EXPECT_EQ(contents(dir.file("out")).size(), 4u) << "no temporary file is left";
    EXPECT_EQ(testsupport::read_lines(dir.file("out") / "march.rsa").size(), 2u);
    // The record of version 013 is rejected by an error line 209, the stay
    // without a sex is in error with its code and meaning.
    EXPECT_NE(r.output.find("Rejected: 1 record"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("209  1  a record of another format version"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("016  1  RUM-level: " + std::string(vq9::code_meaning(vq9::CodeKind::rum, 16))),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Windows-1252"), std::string::npos) << r.output;
    // The report names the final files, not the temporary ones.
    const std::string log = testsupport::read_file(dir.file("out") / "march.log");
    EXPECT_NE(log.find((dir.file("out") / "march.rsa").string() + " (V. Classif"), std::string::npos) << log;
    EXPECT_EQ(log.find(".part-"), std::string::npos) << log;
}

// The demo file on 1, 3 and 8 threads: the same outputs, the same summary.
TEST(KorvalCli, JobsChangeNothingOfTheOutputs) {
    TempDir dir;
    const std::string demo = std::string(VQ_BUILD_DIR) + "/data/demo/demo.rss";
    std::string summary_of_one;
    for (const char* jobs : {"1", "3", "8"}) {
        SCOPED_TRACE(jobs);
        const fs::path out = dir.file(std::string("out") + jobs);
        const CommandRun r = run_korval(std::string("--no-progress --jobs ") + jobs + " --tables " + quoted(kTables) +
                                        " -o " + quoted(out) + " " + quoted(fs::path(demo)));
        EXPECT_EQ(r.status, 7) << r.output;
        if (summary_of_one.empty()) summary_of_one = r.output;
        // The summary names the output folder, which differs by run.
        std::string output = r.output;
        const std::string first = dir.file("out1").string();
        for (std::size_t at = 0; (at = output.find(out.string(), at)) != std::string::npos; at += first.size())
            output.replace(at, out.string().size(), first);
        EXPECT_EQ(output, summary_of_one);
        for (const char* name : {"demo.rsa", "demo.seq", "demo.diff"})
            EXPECT_EQ(testsupport::read_file(out / name), testsupport::read_file(dir.file("out1") / name)) << name;
    }
}

TEST(KorvalCli, Utf8CopyOfTheLogBesideIt) {
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), Rum{}.text() + "\n");
    const CommandRun r = run_korval("-q --utf8-log --tables " + quoted(kTables) + " --output-dir " +
                                    quoted(dir.path()) + " " + quoted(dir.file("in.rss")));
    EXPECT_TRUE(r.status == 0 || r.status == 7) << r.output;
    EXPECT_EQ(r.output, "") << "--quiet shows nothing but errors";
    const std::string log = testsupport::read_file(dir.file("in.log"));
    const std::string copy = testsupport::read_file(dir.file("in.utf8.log"));
    EXPECT_NE(log.find("Rapport d'ex\xE9" "cution"), std::string::npos);
    EXPECT_NE(copy.find("Rapport d'ex\xC3\xA9" "cution"), std::string::npos);
    EXPECT_EQ(copy.find('\xE9'), std::string::npos);
}

TEST(KorvalCli, FailedRunLeavesTheGoodOutputsAndKeepsItsLog) {
    TempDir dir;
    Rum rum;
    testsupport::write_file(dir.file("in.rss"), rum.text() + "\n");
    const std::string out = " -o " + quoted(dir.file("out")) + " " + quoted(dir.file("in.rss"));
    const CommandRun good = run_korval("--no-progress --tables " + quoted(kTables) + out);
    ASSERT_TRUE(good.status == 0 || good.status == 7) << good.output;
    const auto before = contents(dir.file("out"));
    ASSERT_FALSE(before.at("in.rsa").empty());

    // Tables the engine cannot open: the run ends with 2 after the first stay.
    const fs::path tables = copy_of_tables(dir);
    fs::remove(tables / "ghsinfo.tab");
    const CommandRun failed = run_korval("--no-progress --no-table-check --tables " + quoted(tables) + out);
    EXPECT_EQ(failed.status, 2) << failed.output;
    auto after = contents(dir.file("out"));
    ASSERT_TRUE(after.count("in.failed.log")) << failed.output;
    EXPECT_NE(after.at("in.failed.log").find("Probleme d'ouverture des tables"), std::string::npos);
    EXPECT_NE(failed.output.find("in.failed.log"), std::string::npos) << failed.output;
    after.erase("in.failed.log");
    EXPECT_EQ(after, before) << "the outputs of the good run are left as they were";
}

// A run over the larger outputs of an earlier one: each output holds only
// the new run's bytes, as in an empty folder, nothing is left beside them,
// and another name (a hard link) for an old output still gives the old
// bytes, the new file having taken the name rather than been written into
// the old one.
TEST(KorvalCli, RunOverOlderOutputsReplacesThemWhole) {
    TempDir dir;
    const std::string rssgen = std::string(VQ_BUILD_DIR) + "/bin/rssgen";
    ASSERT_EQ(std::system((rssgen + " --rums 3000 -o " + quoted(dir.file("big.rss"))).c_str()), 0);
    testsupport::write_file(dir.file("in.rss"), Rum{}.text() + "\n");
    fs::create_directories(dir.file("fresh"));
    ASSERT_EQ(run_korval("-q --tables " + quoted(kTables) + " -o " + quoted(dir.file("fresh")) + " " +
                         quoted(dir.file("in.rss")))
                  .status,
              0);
    const auto fresh = contents(dir.file("fresh"));

    // The larger outputs first, under the names the small run writes.
    const fs::path out = dir.file("out");
    fs::create_directories(out);
    fs::copy_file(dir.file("big.rss"), dir.file("out-in.rss"));
    ASSERT_EQ(run_korval("-q --tables " + quoted(kTables) + " -o " + quoted(out) + " " +
                         quoted(dir.file("out-in.rss")))
                  .status,
              7);
    for (const char* ext : {".rsa", ".seq", ".log"}) {
        fs::rename(out / (std::string("out-in") + ext), out / (std::string("in") + ext));
    }
    if (fs::exists(out / "out-in.diff")) {
        fs::rename(out / "out-in.diff", out / "in.diff");
    }
    const std::string old_rsa = testsupport::read_file(out / "in.rsa");
    ASSERT_GT(old_rsa.size(), fresh.at("in.rsa").size());
    fs::create_hard_link(out / "in.rsa", dir.file("old.rsa"));

    ASSERT_EQ(run_korval("-q --tables " + quoted(kTables) + " -o " + quoted(out) + " " + quoted(dir.file("in.rss")))
                  .status,
              0);
    auto after = contents(out);
    for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    for (const auto& [name, bytes] : fresh) {
        ASSERT_TRUE(after.count(name)) << name;
        // The log names its input and output paths: only the RSA, sequence
        // and differences files are compared byte for byte.
        if (name != "in.log") {
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    }
    EXPECT_EQ(testsupport::read_file(dir.file("old.rsa")), old_rsa);
}

TEST(KorvalCli, InterruptedRunLeavesTheOldOutputsAndNoTemporaryFile) {
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), Rum{}.text() + "\n");
    const std::string out = " -o " + quoted(dir.file("out")) + " " + quoted(dir.file("in.rss"));
    ASSERT_EQ(run_korval("-q --tables " + quoted(kTables) + out).status, 0);
    const auto before = contents(dir.file("out"));
    // A file long enough for the run to be under way when it is stopped.
    const std::string rssgen = std::string(VQ_BUILD_DIR) + "/bin/rssgen";
    ASSERT_EQ(std::system((rssgen + " --rums 600000 -o " + quoted(dir.file("in.rss"))).c_str()), 0);
    const std::string korval = std::string(VQ_BUILD_DIR) + "/bin/korval -q --tables " + quoted(kTables) + out;
    // The outputs of the whole run, then the old ones put back.
    ASSERT_EQ(std::system(korval.c_str()) >> 8, 7);
    const auto whole = contents(dir.file("out"));
    for (const auto& [name, bytes] : before) testsupport::write_file(dir.file("out") / name, bytes);
    ASSERT_EQ(contents(dir.file("out")), before);
    // Stopped at several moments: under way, about to replace its outputs,
    // or finished.
    for (const char* delay : {"0.05", "0.2", "0.3", "0.4", "0.6"}) {
        SCOPED_TRACE(delay);
        const int raw =
            std::system((korval + " & pid=$!; sleep " + delay + "; kill -TERM $pid; wait $pid").c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const auto after = contents(dir.file("out"));
        for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
        // 143: stopped by the signal, the outputs all old, or all new when
        // it came while they were being replaced; 7: the run ended first.
        if (status == 143) {
            EXPECT_TRUE(after == before || after == whole) << "old and new outputs mixed";
        } else {
            EXPECT_EQ(status, 7);
            EXPECT_EQ(after, whole);
        }
        for (const auto& [name, bytes] : before) testsupport::write_file(dir.file("out") / name, bytes);
    }
}

// A file-size limit (RLIMIT_FSIZE) that the RSA file reaches: the write
// fails as on a full disk, rather than SIGXFSZ ending the process with its
// temporary files beside the outputs, and the run ends with 2, the old
// outputs as they were and the log of the failed run kept.
TEST(KorvalCli, FileSizeLimitFailsTheRunAndLeavesTheOldOutputs) {
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), Rum{}.text() + "\n");
    const std::string out = " -o " + quoted(dir.file("out")) + " " + quoted(dir.file("in.rss"));
    ASSERT_EQ(run_korval("-q --tables " + quoted(kTables) + out).status, 0);
    const auto before = contents(dir.file("out"));
    // Thousands of stays: an RSA file of hundreds of KiB.
    const std::string rssgen = std::string(VQ_BUILD_DIR) + "/bin/rssgen";
    ASSERT_EQ(std::system((rssgen + " --rums 4000 -o " + quoted(dir.file("in.rss"))).c_str()), 0);
    ASSERT_GT(fs::file_size(dir.file("in.rss")), 400000u);
    // 64 blocks of the shell: 32 or 64 KiB, room for the log, not the RSA.
    const CommandRun r = run_shell("ulimit -f 64; " + kKorval + " --no-progress --tables " + quoted(kTables) + out);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("the outputs of an earlier run, if any, were left as they were"), std::string::npos)
        << r.output;
    auto after = contents(dir.file("out"));
    for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    ASSERT_TRUE(after.count("in.failed.log")) << r.output;
    EXPECT_NE(after.at("in.failed.log").find("Erreur d'\xE9" "criture dans le fichier"), std::string::npos);
    after.erase("in.failed.log");
    EXPECT_EQ(after, before);
}

TEST(KorvalCli, TablesAreCheckedBeforeTheRun) {
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), Rum{}.text() + "\n");
    const fs::path tables = copy_of_tables(dir);
    struct Case {
        const char* what;
        void (*damage)(const fs::path&);
        std::string says;
    };
    const Case cases[] = {
        {"a truncated tree", [](const fs::path& t) { fs::resize_file(t / "arbredec.tab", 500); },
         "arbredec.tab fails its integrity check"},
        {"a truncated diagnosis table", [](const fs::path& t) { fs::resize_file(t / "diag10cr.tab", 3000); },
         "diag10cr.tab fails its integrity check"},
        {"a missing GHS table", [](const fs::path& t) { fs::remove(t / "ghsinfo.tab"); }, "lacks ghsinfo.tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(tables);
        copy_of_tables(dir);
        c.damage(tables);
        const CommandRun r = run_korval("--no-progress --tables " + quoted(tables) + " -o " +
                                        quoted(dir.file("out")) + " " + quoted(dir.file("in.rss")));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.output.find(tables.string()), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("--no-table-check"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir.file("out"))) << "the run did not start";
    }
    // Asked to go on, the run groups every stay into an error group.
    fs::remove_all(tables);
    copy_of_tables(dir);
    fs::resize_file(tables / "arbredec.tab", 500);
    const CommandRun r = run_korval("--no-progress --no-table-check --tables " + quoted(tables) + " -o " +
                                    quoted(dir.file("out")) + " " + quoted(dir.file("in.rss")));
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_NE(r.output.find("008  1  general: " + std::string(vq9::code_meaning(vq9::CodeKind::general, 8))),
              std::string::npos)
        << r.output;
}

}  // namespace
