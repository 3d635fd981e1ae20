// The korvalp command: its exit status is the generator's result, it says
// what it did not find before it runs, and it shows the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/rum_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

const fs::path kBuild = VQ_BUILD_DIR;

struct Command {
    int status = -1;
    std::string out, err;
};

Command run_korvalp(const TempDir& dir, const std::string& args) {
    const std::string out = dir.file("stdout").string(), err = dir.file("stderr").string();
    const std::string line = "'" + (kBuild / "bin/korvalp").string() + "' " + args + " > '" + out + "' 2> '" + err + "'";
    const int raw = std::system(line.c_str());
    Command c;
    c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    c.out = read_file(out);
    c.err = read_file(err);
    return c;
}

// A table folder as korvalp wants it, and a small input file.
void prepare(const TempDir& dir) {
    fs::create_directories(dir.file("tables"));
    fs::create_directory_symlink(kBuild / "data/demo/tables", dir.file("tables/vq99"));
    fs::create_directory_symlink(kBuild / "data/demo89/tables", dir.file("tables/vq89"));
    testsupport::Rum r;
    r.finess = "750100042";
    r.ccam_acts = {testsupport::CcamAct{}};
    write_file(dir.file("march.rss"), "750100042123  010120243112202400\n" + std::string("1101C03V 111000") + r.text() + "\n");
}

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(KorvalpCommand, RunsWithDefaultNamesAndShowsTheReport) {
    TempDir dir;
    prepare(dir);
    const Command c = run_korvalp(dir, "-t " + q(dir.file("tables")) + " -o " + q(dir.file("out")) + " " + q(dir.file("march.rss")));
    EXPECT_TRUE(c.status == 0 || c.status == 7) << c.err;
    for (const char* ext : {".rsa", ".keys", ".diff", ".err", ".log", ".hist"})
        EXPECT_TRUE(fs::exists(dir.file("out") / (std::string("march") + ext))) << ext;
    EXPECT_NE(c.out.find("Rapport d'exécution de KORVAL-Privé  Version 990"), std::string::npos) << c.out;
    const std::string log = read_file(dir.file("out/march.log"));
    EXPECT_NE(log.find("     1 Enregistrements lus"), std::string::npos) << log;
}

TEST(KorvalpCommand, ExitStatusIsTheResultOfTheRun) {
    TempDir dir;
    prepare(dir);
    const Command c = run_korvalp(dir, "-t " + q(dir.file("tables")) + " -p 3 -o " + q(dir.file("out")) + " " +
                                           q(dir.file("march.rss")));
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
        EXPECT_FALSE(fs::exists(dir.file("out")));
    }
    {
        const Command c = run_korvalp(dir, "-t " + q(dir.file("tables")) + " --engines " + q(dir.file("empty")) +
                                               " -o " + q(dir.file("out")) + " " + q(dir.file("march.rss")));
        // The engines are found neither there nor by the linker's search.
        EXPECT_EQ(c.status, 2);
        EXPECT_NE(c.err.find("libvq89.so was found neither in " + dir.file("empty").string()), std::string::npos) << c.err;
        EXPECT_NE(c.err.find("--engines"), std::string::npos);
    }
}

}  // namespace
