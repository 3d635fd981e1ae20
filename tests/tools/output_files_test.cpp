// The final file names put back into a log that named the temporary ones:
// only its last lines change, and a log that cannot grow keeps its old
// lines whole.
#include "tools/output_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// A first line naming the temporary RSA file, error lines enough to put it
// far before the part that is read back, then a report naming the file
// twice.
std::string log_naming(const std::string& rsa_name) {
    std::string log = "Debut : /tmp/run.rsa.tmp-1\n";
    for (int i = 0; log.size() < 3 * tools::kTailBytes; ++i)
        log += "Enregistrement N\xB0 " + std::to_string(i) + " : RSS RUM version incorrecte\n";
    log += "Fichier RSA : " + rsa_name + "\n" + "Fin du traitement (" + rsa_name + ")\n";
    return log;
}

TEST(NameFinalPaths, ReplacesTheTemporaryNamesInTheLastLinesOnly) {
    const std::string temporary = "/tmp/run.rsa.tmp-1";
    struct Case {
        const char* what;
        std::string final_name;
    };
    const Case cases[] = {
        {"a longer final name", "/data/2026/march/etablissement.rsa"},
        {"a shorter final name", "m.rsa"},
        {"the same length", "/tmp/run.rsa.final"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path log = dir.file("run.log");
        const std::string before = log_naming(temporary);
        write_file(log, before);
        EXPECT_TRUE(tools::name_final_paths(log, {{temporary, c.final_name}}));
        // Only the last lines are read and rewritten: the first one is left.
        EXPECT_EQ(read_file(log), before.substr(0, before.rfind("Fichier")) + "Fichier RSA : " + c.final_name +
                                      "\nFin du traitement (" + c.final_name + ")\n");
    }
}

TEST(NameFinalPaths, LeavesALogThatNamesNoTemporaryFileAsItIs) {
    TempDir dir;
    const fs::path log = dir.file("run.log");
    const std::string before = log_naming("/data/march.rsa");
    write_file(log, before);
    EXPECT_TRUE(tools::name_final_paths(log, {{"/tmp/other.tmp-2", "/data/other.rsa"}}));
    EXPECT_EQ(read_file(log), before);
}

// The log cannot grow past its size (a file-size limit, as a full disk):
// the longer final names are not written, and the log keeps its old lines,
// report included, instead of losing them.
TEST(NameFinalPaths, ALogThatCannotGrowKeepsItsOldLines) {
    TempDir dir;
    const fs::path log = dir.file("run.log");
    const std::string temporary = "/tmp/run.rsa.tmp-1";
    const std::string before = log_naming(temporary);
    write_file(log, before);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(before.size()), static_cast<rlim_t>(before.size())};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        const bool done = tools::name_final_paths(log, {{temporary, "/data/2026/march/etablissement.rsa"}});
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the rewrite is reported as failed";
    EXPECT_EQ(read_file(log), before);
}

}  // namespace
