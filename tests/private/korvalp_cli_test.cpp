// The korvalp command: its exit status is the generator's result, it says
// what it did not find before it runs, it shows the report, and it replaces
// its outputs only with those of a run that read the whole file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Root of the build tree, fixed at compile time; the command, the engines' demo tables and rssgen
// are all reached from it, so the tests do not depend on the current folder.
const fs::path kBuild = VQ_BUILD_DIR;

// What one run gave back. A status of -1 means that the shell did not end normally, so it can't be
// confused with an exit status, which is 0 to 255.
struct Command {
    int status = -1;
    std::string out, err;
};

// Runs the command through the shell and catches both streams in files of the test's folder. The
// arguments are pasted in as they stand, so each path in them must already be quoted with q(). A
// second call overwrites the two files, which is why they are read into the result at once.
Command run_korvalp(const TempDir& dir, const std::string& args) {
    const std::string out = dir.file("stdout").string(), err = dir.file("stderr").string();
    const std::string line = "'" + (kBuild / "bin/korvalp").string() + "' " + args + " > '" + out + "' 2> '" + err + "'";
    const int raw = std::system(line.c_str());
    Command c;
    // The raw value is a wait status, not an exit status: on Linux an exit with 2 arrives as 512,
    // and WEXITSTATUS turns it back into 2.
    c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    c.out = read_file(out);
    c.err = read_file(err);
    return c;
}

// A table folder as korvalp wants it, and a small input file.
void prepare(const TempDir& dir) {
    fs::create_directories(dir.file("tables"));
    // The demo tables are linked, not copied, under the two subfolder names that korvalp looks
    // for: vq99 and vq89.
    fs::create_directory_symlink(kBuild / "data/demo/tables", dir.file("tables/vq99"));
    fs::create_directory_symlink(kBuild / "data/demo89/tables", dir.file("tables/vq89"));
    testsupport::Rum r;
    r.finess = "750100042";
    r.ccam_acts = {testsupport::CcamAct{}};
    // The first line is the header. The second is a grouped record: a 15-character prefix made of
    // 11, 01C03V, a blank, the form 111 and the return code 000, followed directly by the RUM
    // text.
    write_file(dir.file("march.rss"), "750100042123  010120243112202400\n" + std::string("1101C03V 111000") + r.text() + "\n");
}

// Quotes a path for the shell. A path that itself holds a single quote would end the quoting
// early, so the tests use plain names.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(KorvalpCommand, RunsWithDefaultNamesAndShowsTheReport) {
    TempDir dir;
    prepare(dir);
    const Command c = run_korvalp(dir, "-t " + q(dir.file("tables")) + " -o " + q(dir.file("out")) + " " + q(dir.file("march.rss")));
    // Both values mean that the file was read to its end; 7 adds that a record was rejected or an
    // engine returned an error code. This test is about names and report, so it takes either.
    EXPECT_TRUE(c.status == 0 || c.status == 7) << c.err;
    // The six default names are formed from the stem of the input, so march.rss gives march.rsa,
    // march.keys and so on in the -o folder.
    for (const char* ext : {".rsa", ".keys", ".diff", ".err", ".log", ".hist"})
        EXPECT_TRUE(fs::exists(dir.file("out") / (std::string("march") + ext))) << ext;
    EXPECT_NE(c.out.find("Rapport d'exécution de KORVAL-Privé  Version 990"), std::string::npos) << c.out;
    const std::string log = read_file(dir.file("out/march.log"));
    // The input has two lines and the log counts one record, because the header is not a data
    // record.
    EXPECT_NE(log.find("     1 Enregistrements lus"), std::string::npos) << log;
}

TEST(KorvalpCommand, ExitStatusIsTheResultOfTheRun) {
    TempDir dir;
    prepare(dir);
    const Command c = run_korvalp(dir, "-t " + q(dir.file("tables")) + " -p 3 -o " + q(dir.file("out")) + " " +
                                           q(dir.file("march.rss")));
    // Mode 3 is outside 0 to 2; the generator's own result for it, 1, must come out unchanged as
    // the exit status.
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("palliative-care mode must be 0, 1 or 2"), std::string::npos) << c.err;
}

TEST(KorvalpCommand, SaysWhatItDidNotFindBeforeItRuns) {
    TempDir dir;
    prepare(dir);
    fs::create_directories(dir.file("empty"));
    {
        const Command c = run_korvalp(dir, "-t " + q(dir.file("empty")) + " -o " + q(dir.file("out")) + " " +
                                               q(dir.file("march.rss")));
        EXPECT_EQ(c.status, 2);
        EXPECT_NE(c.err.find("no table folder " + (dir.file("empty") / "vq99").string()), std::string::npos) << c.err;
        // The tables are looked for before anything is created, so a wrong -t leaves not even the
        // output folder behind.
        EXPECT_FALSE(fs::exists(dir.file("out")));
    }
    {
        const Command c = run_korvalp(dir, "-t " + q(dir.file("tables")) + " --engines " + q(dir.file("empty")) +
                                               " -o " + q(dir.file("out")) + " " + q(dir.file("march.rss")));
        // The engines are found neither there nor by the linker's search.
        EXPECT_EQ(c.status, 2);
        // The message must name the folder that was searched, and the next check wants the option
        // that would correct it.
        EXPECT_NE(c.err.find("libvq89.so was found neither in " + dir.file("empty").string()), std::string::npos) << c.err;
        EXPECT_NE(c.err.find("--engines"), std::string::npos);
    }
}

// The bytes of every file of a folder, by name, the minute of the date
// lines masked: two runs may fall on each side of a minute.
std::map<std::string, std::string> contents(const fs::path& dir) {
    // Static, so that the expression is compiled once and not for each folder read.
    static const std::regex kDateTime("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}");
    std::map<std::string, std::string> files;
    // The iterator gives the files in no fixed order; the map sorts them by name, so two folders
    // can be compared with a single equality, which covers missing and extra files too.
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = std::regex_replace(read_file(entry.path()), kDateTime, "DATE");
    return files;
}

// A table folder whose version-9 tables lack ghsinfo.tab: the engine cannot
// open them, and the run ends with 2 at its first version-9 stay.
fs::path broken_tables(const TempDir& dir) {
    const fs::path t = dir.file("broken");
    fs::create_directories(t / "vq99");
    // Copied file by file because one has to be left out. ghsinfo.tab is not among the tables
    // whose absence stops the generator at its start, so the failure comes later, from the engine,
    // when outputs are already under way.
    for (const auto& e : fs::directory_iterator(kBuild / "data/demo/tables"))
        if (e.path().filename() != "ghsinfo.tab") fs::copy_file(e.path(), t / "vq99" / e.path().filename());
    fs::create_directory_symlink(kBuild / "data/demo89/tables", t / "vq89");
    return t;
}

// A generated file of the four grouped forms with its header.
void generated_input(const TempDir& dir, const fs::path& file, int rums) {
    // The fixed seed makes rssgen write the same records each time, and the share of faulty ones
    // gives the run something to reject.
    const std::string rssgen = (kBuild / "bin/rssgen").string();
    const std::string line = "'" + rssgen + "' --seed 5 --faulty 0.03 --forms 109,110,111,112 --header '750100042123  "
                             "010120243112202400' --rums " + std::to_string(rums) + " -o " + q(file) + " 2> " +
                             q(dir.file("rssgen.err"));
    // A fatal assertion can only stand in a function that returns void, so this helper hands back
    // nothing.
    ASSERT_EQ(std::system(line.c_str()), 0) << read_file(dir.file("rssgen.err"));
}

// The outputs of a good run into `out`, once it is done.
std::map<std::string, std::string> good_run(const TempDir& dir, const std::string& out) {
    // The text in `out` must begin with a blank, since it is appended straight after the table
    // folder; it carries both the -o option and the input file.
    const Command good = run_korvalp(dir, "-q -t " + q(dir.file("tables")) + out);
    EXPECT_TRUE(good.status == 0 || good.status == 7) << good.err;
    return contents(dir.file("out"));
}

TEST(KorvalpCommand, HelpSaysHowTheOutputsAreReplaced) {
    TempDir dir;
    const Command c = run_korvalp(dir, "--help");
    EXPECT_EQ(c.status, 0);
    for (const char* part : {"replaced only by a run that reads the whole file", "NAME.failed.log", "NAME.failed.err",
                             "--jobs"})
        EXPECT_NE(c.out.find(part), std::string::npos) << part << "\n" << c.out;
}

TEST(KorvalpCommand, ReportNamesTheFinalFilesAndNoTemporaryFileIsLeft) {
    TempDir dir;
    prepare(dir);
    const Command c = run_korvalp(dir, "-q -t " + q(dir.file("tables")) + " -o " + q(dir.file("out")) + " " +
                                           q(dir.file("march.rss")));
    EXPECT_TRUE(c.status == 0 || c.status == 7) << c.err;
    const auto files = contents(dir.file("out"));
    // Six is the number of default outputs, so a temporary file left behind under whatever name
    // would raise the count.
    EXPECT_EQ(files.size(), 6u) << "no temporary file is left";
    // The blank after march.rsa matters: it shows that the name ends there and carries no
    // temporary suffix.
    EXPECT_NE(files.at("march.log").find("fichier : " + (dir.file("out") / "march.rsa").string() + " "),
              std::string::npos)
        << files.at("march.log");
    EXPECT_EQ(files.at("march.log").find(".part-"), std::string::npos);
}

TEST(KorvalpCommand, FailedRunLeavesTheGoodOutputsAndKeepsItsLogAndErrors) {
    TempDir dir;
    prepare(dir);
    const std::string out = " -o " + q(dir.file("out")) + " " + q(dir.file("march.rss"));
    const auto before = good_run(dir, out);
    // Without this check, the equality at the end of each case could hold between empty files and
    // prove nothing.
    ASSERT_FALSE(before.at("march.rsa").empty());

    struct Case {
        const char* name;
        std::string options;
        int status;
        const char* kept;     // the file of the failed run that says why
        std::string message;  // what it says
    };
    // The two runs fail at different points. The engine's table failure comes while grouping and
    // is told in the log; the wrong mode is refused at the start and is told in the error file.
    const std::vector<Case> cases = {
        {"tables the engine cannot open", "-t " + q(broken_tables(dir)), 2, "march.failed.log",
         "Probleme d'ouverture des tables\n"},
        {"palliative-care mode 3", "-p 3 -t " + q(dir.file("tables")), 1, "march.failed.err",
         "valeur du param\xE8tre des soins palliatifs incorrecte"},
    };
    // Both cases use the same folder, so the second also runs over the failed files of the first
    // and must still leave the good outputs alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Command failed = run_korvalp(dir, "-q " + c.options + out);
        EXPECT_EQ(failed.status, c.status) << failed.err;
        auto after = contents(dir.file("out"));
        ASSERT_TRUE(after.count("march.failed.log")) << failed.err;
        ASSERT_TRUE(after.count("march.failed.err")) << failed.err;
        EXPECT_NE(after.at(c.kept).find(c.message), std::string::npos) << after.at(c.kept);
        EXPECT_NE(failed.err.find(std::string("out/") + c.kept), std::string::npos) << failed.err;
        EXPECT_NE(failed.err.find("were left as they were"), std::string::npos) << failed.err;
        // The two failed files are the only additions allowed; once they are taken out, names and
        // contents must equal those of the good run.
        after.erase("march.failed.log");
        after.erase("march.failed.err");
        EXPECT_EQ(after, before) << "the outputs of the good run are left as they were";
    }
}

TEST(KorvalpCommand, OutputsThatWouldOverwriteTheInputOrEachOtherAreWrongUse) {
    TempDir dir;
    prepare(dir);
    const std::string input = read_file(dir.file("march.rss"));
    const std::string run = "-t " + q(dir.file("tables")) + " -o " + q(dir.file("out")) + " ";
    // The third case is the least obvious: --errors e.err also claims e.failed.err for a failed
    // run, so giving that name to --keys is a clash although the two options differ.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--rsa " + q(dir.file("march.rss")), "is the input file"},
        {"--log " + q(dir.file("x.txt")) + " --history " + q(dir.file("x.txt")), "are both"},
        {"--errors " + q(dir.file("e.err")) + " --keys " + q(dir.file("e.failed.err")), "are both"},
        {"--keys " + q(dir.file("tables")), "is a folder"},
    };
    for (const auto& [options, message] : cases) {
        const Command c = run_korvalp(dir, run + options + " " + q(dir.file("march.rss")));
        // Wrong use has a status of its own, 64, apart from the results that the generator
        // returns.
        EXPECT_EQ(c.status, 64) << options;
        EXPECT_NE(c.err.find(message), std::string::npos) << c.err;
        // The refusal must come before any work: no output folder exists and the input still has
        // its bytes.
        EXPECT_FALSE(fs::exists(dir.file("out"))) << options;
        EXPECT_EQ(read_file(dir.file("march.rss")), input);
    }
}

TEST(KorvalpCommand, InterruptedRunLeavesTheOldOutputsAndNoTemporaryFile) {
    TempDir dir;
    prepare(dir);
    const std::string out = " -o " + q(dir.file("out")) + " " + q(dir.file("march.rss"));
    // The good outputs come from the small file. The long one is then written under the same name,
    // so the interrupted run aims at the very same outputs.
    const auto before = good_run(dir, out);
    // A file long enough for the run to be under way when it is stopped.
    generated_input(dir, dir.file("march.rss"), 600000);
    const std::string korvalp = "'" + (kBuild / "bin/korvalp").string() + "' -q -j 1 -t " + q(dir.file("tables")) + out;
    // The shell starts the command in the background, sends it SIGTERM after 0.3 seconds and ends
    // with its status. For a process ended by a signal, wait gives 128 plus the signal number,
    // here 128 + 15 = 143.
    const int raw = std::system((korvalp + " & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid").c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const auto after = contents(dir.file("out"));
    for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
    // 143: stopped by the signal; a machine fast enough to finish first
    // replaces the outputs with those of the whole run (7).
    if (status == 143) {
        // Equality of the maps also rules out failed-run files: an interrupted run adds nothing to
        // the folder.
        EXPECT_EQ(after, before);
    } else {
        // Among 600000 RUMs with a share of 0.03 faulty, some are rejected, so a run that finishes
        // ends with 7 and not 0.
        EXPECT_EQ(status, 7);
        EXPECT_NE(after, before);
    }
}

TEST(KorvalpCommand, JobsChangeNothingOfTheOutputs) {
    TempDir dir;
    prepare(dir);
    generated_input(dir, dir.file("march.rss"), 20000);
    std::map<std::string, std::string> one;
    for (const char* jobs : {"1", "3", "8"}) {
        const fs::path folder = dir.file(std::string("out") + jobs);
        // The log names the RSA file. With the default name it would hold out1, out3 or out8 and
        // differ from run to run, so --rsa gives the three runs the same path outside their
        // folders.
        const Command c = run_korvalp(dir, std::string("-q -j ") + jobs + " -t " + q(dir.file("tables")) + " --rsa " +
                                               q(dir.file("x.rsa")) + " -o " + q(folder) + " " + q(dir.file("march.rss")));
        EXPECT_EQ(c.status, 7) << c.err;
        EXPECT_EQ(c.err, "") << "no copy failed to load";
        auto files = contents(folder);
        // Read before the next run replaces it; with the five files of the folder it makes up the
        // six outputs.
        files["x.rsa"] = read_file(dir.file("x.rsa"));
        ASSERT_EQ(files.size(), 6u);
        // The run with one job is the reference for those with 3 and 8.
        if (one.empty()) one = files;
        else EXPECT_EQ(files, one) << "--jobs " << jobs;
    }
}

}  // namespace
