// A run on several engines at once writes what the run on one engine
// writes, byte for byte, and ends with the same result: on the demo file,
// on damaged copies of it, and when the run fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/module_engine.h"
#include "generator/built_in_engine.h"
#include "generator/entry_run.h"
#include "generator/run.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo/tables/";
const std::string kDemoRss = std::string(VQ_BUILD_DIR) + "/data/demo/demo.rss";

// Everything a run leaves.
struct RunOutcome {
    std::int32_t result = -1;
    std::string rsa, sequence, log, differences;
};

// N engines of one configuration, their table sets sharing the files.
class Engines {
public:
    Engines(std::size_t n, korval::Config config) {
        const auto files = std::make_shared<vq9::TableFileCache>();
        const vq9::BuildBehaviour& build = config == korval::Config::second ? korvalquenta::kSecondEngineBuild
                                                                            : korvalquenta::kCurrentEngineBuild;
        for (std::size_t k = 0; k < n; ++k) {
            engines_.emplace_back(build).engine().tables().share_files(files);
            ports_.push_back(&built_in_.emplace_back(engines_.back()));
        }
    }
    std::span<korval::EnginePort* const> ports() const { return ports_; }

private:
    std::deque<vq9::ModuleEngine> engines_;
    std::deque<korval::BuiltInEngine> built_in_;
    std::vector<korval::EnginePort*> ports_;
};

korval::RunPaths paths_in(const TempDir& dir, const std::string& rss, const std::string& tables) {
    return korval::RunPaths{.rss = rss,
                            .rsa = dir.file("out.rsa").string(),
                            .table_dir = tables,
                            .units = "",
                            .sequence = dir.file("out.seq").string(),
                            .log = dir.file("out.log").string(),
                            .differences = dir.file("out.diff").string()};
}

RunOutcome run_on(std::size_t engines, const korval::RunPaths& paths, korval::Config config) {
    const Engines e(engines, config);
    korval::RunSettings settings;
    settings.config = config;
    if (config == korval::Config::second) settings.version_text = "992";
    RunOutcome out;
    out.result = korval::run_korval(paths, settings, e.ports());
    for (auto [text, path] : {std::pair{&out.rsa, &paths.rsa}, {&out.sequence, &paths.sequence},
                              {&out.log, &paths.log}, {&out.differences, &paths.differences}})
        if (fs::is_regular_file(*path)) *text = testsupport::read_file(*path);
    return out;
}

void expect_same(const RunOutcome& one, const RunOutcome& many, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(one.result, many.result);
    EXPECT_TRUE(one.rsa == many.rsa) << "RSA files differ";
    EXPECT_TRUE(one.sequence == many.sequence) << "sequence files differ";
    EXPECT_TRUE(one.differences == many.differences) << "differences files differ";
    EXPECT_TRUE(one.log == many.log) << "logs differ";
}

constexpr std::size_t kEngineCounts[] = {2, 7};

TEST(ParallelRun, TheDemoFileOnTwoAndSevenEngines) {
    for (const korval::Config config : {korval::Config::current, korval::Config::second}) {
        TempDir dir;
        const korval::RunPaths paths = paths_in(dir, kDemoRss, kTables);
        const RunOutcome one = run_on(1, paths, config);
        // The file has faulty records: the run reads it whole and says so.
        ASSERT_EQ(one.result, korval::kResultRejected);
        ASSERT_GT(one.rsa.size(), 100000u);
        ASSERT_NE(one.log.find("211"), std::string::npos);
        for (const std::size_t n : kEngineCounts)
            expect_same(one, run_on(n, paths, config), std::to_string(n) + " engines");
    }
}

// Copies of the demo file with random damage: bytes changed, lines cut,
// stray carriage returns, bytes lost, the file cut anywhere. Seeded, so a
// failure repeats.
TEST(ParallelRun, DamagedFilesOnTwoAndSevenEngines) {
    const std::string demo = testsupport::read_file(kDemoRss);
    ASSERT_FALSE(demo.empty());
    std::mt19937 rng(131313);
    for (int round = 0; round < 12; ++round) {
        TempDir dir;
        std::string rss = demo.substr(0, demo.size() / 4);
        for (int k = 0; k < 40; ++k) {
            const std::size_t at = rng() % rss.size();
            switch (rng() % 4) {
                case 0: rss[at] = static_cast<char>(rng()); break;
                case 1: rss[at] = '\n'; break;
                case 2: rss.insert(at, "\r"); break;
                default: rss.erase(at, rng() % 300); break;
            }
        }
        if (round % 3 == 0) rss.resize(rng() % (rss.size() + 1));
        testsupport::write_file(dir.file("in.rss"), rss);
        const korval::RunPaths paths = paths_in(dir, dir.file("in.rss").string(), kTables);
        const korval::Config config = round % 2 == 0 ? korval::Config::current : korval::Config::second;
        const RunOutcome one = run_on(1, paths, config);
        for (const std::size_t n : kEngineCounts)
            expect_same(one, run_on(n, paths, config), "round " + std::to_string(round) + ", " + std::to_string(n) + " engines");
    }
}

// Stays of more than 25 RUMs and records of other versions between good
// stays: log lines in their place among the stays.
TEST(ParallelRun, RefusedStaysAndRecordsKeepTheirPlaceInTheLog) {
    const std::vector<std::string> lines = testsupport::read_lines(kDemoRss);
    ASSERT_GT(lines.size(), 200u);
    std::string rss;
    for (std::size_t i = 0; i < 200; ++i) {
        rss += lines[i] + "\n";
        if (i % 17 == 5) rss += "not a record\n";
        if (i == 90)
            for (int k = 0; k < 30; ++k) rss += lines[i] + "\n";  // 31 RUMs of one stay
    }
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), rss);
    const korval::RunPaths paths = paths_in(dir, dir.file("in.rss").string(), kTables);
    const RunOutcome one = run_on(1, paths, korval::Config::current);
    ASSERT_NE(one.log.find("209"), std::string::npos);
    for (const std::size_t n : kEngineCounts) expect_same(one, run_on(n, paths, korval::Config::current), std::to_string(n));
}

// A file read through many blocks: stays that straddle two blocks, lines
// longer than a read (pieces), CR LF line ends, a stay of thousands of RUMs
// refused whole, and a last line without its end. Every stay and every
// refusal comes out as on one engine.
TEST(ParallelRun, LinesAcrossReadBlocks) {
    const std::vector<std::string> lines = testsupport::read_lines(kDemoRss);
    ASSERT_GT(lines.size(), 1000u);
    std::string rss;
    for (int copy = 0; copy < 12; ++copy) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            rss += lines[i];
            rss += (i + copy) % 7 == 0 ? "\r\n" : "\n";
            if (copy == 3 && i == 500) rss += std::string(130000, '7') + "\n";  // three pieces
            if (copy == 5 && i == 800)
                for (int k = 0; k < 4000; ++k) rss += lines[i] + "\n";  // one stay of 4001 RUMs
        }
    }
    rss += lines[10];  // no line end
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), rss);
    const korval::RunPaths paths = paths_in(dir, dir.file("in.rss").string(), kTables);
    const RunOutcome one = run_on(1, paths, korval::Config::current);
    ASSERT_GT(one.rsa.size(), 1000000u);
    ASSERT_NE(one.log.find("209"), std::string::npos);
    for (const std::size_t n : kEngineCounts) expect_same(one, run_on(n, paths, korval::Config::current), std::to_string(n));
}

// Tables the engines cannot open end the run at its first stay, on every
// engine: one message, no stay written.
TEST(ParallelRun, TablesTheEnginesCannotOpen) {
    TempDir dir;
    const fs::path tables = dir.file("tables");
    fs::create_directories(tables);
    for (const char* name : {"arbredec.tab", "actecara.tab", "ccamcara.tab", "diag10cr.tab"})
        fs::copy_file(kTables + name, tables / name);
    const korval::RunPaths paths = paths_in(dir, kDemoRss, tables.string() + "/");
    const RunOutcome one = run_on(1, paths, korval::Config::current);
    ASSERT_EQ(one.result, korval::kResultFileError);
    ASSERT_TRUE(one.rsa.empty());
    for (const std::size_t n : kEngineCounts) expect_same(one, run_on(n, paths, korval::Config::current), std::to_string(n));
}

// An output that cannot be written ends the run with the same result and
// message; what was written ends with a whole line, and the RSA and
// sequence files hold the same stays. (Where the write fails depends on
// when the writer's buffer goes out, which may differ from run to run.)
TEST(ParallelRun, AnOutputThatCannotBeWritten) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (const std::string korval::RunPaths::*output : {&korval::RunPaths::rsa, &korval::RunPaths::differences}) {
        TempDir dir;
        korval::RunPaths paths = paths_in(dir, kDemoRss, kTables);
        paths.*const_cast<std::string korval::RunPaths::*>(output) = "/dev/full";
        const RunOutcome one = run_on(1, paths, korval::Config::current);
        ASSERT_EQ(one.result, korval::kResultFileError);
        const std::string told = "Erreur d'\xE9" "criture dans le fichier /dev/full\n";
        ASSERT_GE(one.log.size(), told.size());
        EXPECT_EQ(one.log.substr(one.log.size() - told.size()), told);
        for (const std::size_t n : kEngineCounts) {
            const RunOutcome many = run_on(n, paths, korval::Config::current);
            EXPECT_EQ(many.result, one.result);
            ASSERT_GE(many.log.size(), told.size());
            EXPECT_EQ(many.log.substr(many.log.size() - told.size()), told);
            EXPECT_EQ(many.log.find("RSA"), std::string::npos) << "a report after a failure";
            const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
            if (output == &korval::RunPaths::differences) {
                EXPECT_EQ(lines(many.rsa), lines(many.sequence));
                EXPECT_TRUE(many.rsa.empty() || many.rsa.back() == '\n');
            }
        }
    }
}

// Writes `bytes` into the pipe `fd` (non-blocking) as the reader takes them,
// until all went in or `child` ended; gives how many went in.
std::size_t feed_while_running(int fd, const std::string& bytes, pid_t child, int& status, bool& ended) {
    std::size_t at = 0;
    ended = false;
    for (int i = 0; i < 5000 && !ended; ++i) {
        if (at < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n > 0) at += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN) at = bytes.size();  // the reader is gone
        }
        if (waitpid(child, &status, WNOHANG) == child) ended = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return at;
}

// A run on two engines reading a pipe writes what it holds before it waits
// for more input: a host watching the RSA file sees the stays read so far.
TEST(ParallelRun, StaysReadFromAPipeReachTheFilesWhileTheRunWaits) {
    const std::string demo = testsupport::read_file(kDemoRss);
    const std::size_t cut = demo.find('\n', demo.size() / 3) + 1;  // some stays, then a wait
    TempDir dir;
    testsupport::write_file(dir.file("in.rss"), demo);
    const RunOutcome whole = run_on(2, paths_in(dir, dir.file("in.rss").string(), kTables), korval::Config::current);
    korval::RunPaths paths = paths_in(dir, dir.file("in.fifo").string(), kTables);
    ASSERT_EQ(mkfifo(paths.rss.c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(run_on(2, paths, korval::Config::current).result);
    const int fd = open(paths.rss.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, demo.data(), cut), static_cast<ssize_t>(cut));
    std::string seen;
    for (int i = 0; i < 250 && seen.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = testsupport::read_file(paths.rsa);
    }
    EXPECT_FALSE(seen.empty()) << "nothing written while the run waited";
    EXPECT_EQ(seen, whole.rsa.substr(0, seen.size()));
    ASSERT_EQ(write(fd, demo.data() + cut, demo.size() - cut), static_cast<ssize_t>(demo.size() - cut));
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), whole.result);
    EXPECT_EQ(testsupport::read_file(paths.rsa), whole.rsa);
}

// A write that fails ends a run on two engines at once, its reading thread
// waiting for room among the stays in flight or for a pipe that stays open.
TEST(ParallelRun, AFailedWriteEndsARunThatWaitsForItsInput) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string demo = testsupport::read_file(kDemoRss);
    TempDir dir;
    korval::RunPaths paths = paths_in(dir, dir.file("in.fifo").string(), kTables);
    paths.rsa = "/dev/full";
    ASSERT_EQ(mkfifo(paths.rss.c_str(), 0600), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(run_on(2, paths, korval::Config::current).result);
    const int fd = open(paths.rss.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, O_NONBLOCK), 0);
    // The whole file at once, where the pipe can hold it: the reading
    // thread then runs ahead of the writer and waits while the stays are
    // grouped, and the failure comes while it waits.
    (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(demo.size() + 4096));
    // Once the run ends, a write to the pipe fails instead of ending the test.
    const auto before = std::signal(SIGPIPE, SIG_IGN);
    int status = 0;
    bool ended = false;
    // The pipe is never closed while the run goes on: only the failed write
    // can end it.
    feed_while_running(fd, demo, child, status, ended);
    if (!ended) kill(child, SIGKILL), waitpid(child, &status, 0);
    close(fd);
    std::signal(SIGPIPE, before);
    ASSERT_TRUE(ended) << "the run waited for its input after a failed write";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), korval::kResultFileError);
}

// Runs on four engines killed by a signal at points spread over the run:
// the signal ends the process only between writes, so every file ends with
// a whole line, the RSA and sequence files hold the same stays, and the
// report is whole or absent.
TEST(ParallelRun, RunsKilledAtAnyPoint) {
    const std::string demo = testsupport::read_file(kDemoRss);
    ASSERT_FALSE(demo.empty());
    TempDir dir;
    std::string rss;
    for (int k = 0; k < 25; ++k) rss += demo;
    testsupport::write_file(dir.file("in.rss"), rss);
    const korval::RunPaths paths = paths_in(dir, dir.file("in.rss").string(), kTables);
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome whole = run_on(4, paths, korval::Config::current);
    const auto whole_run = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.result, korval::kResultRejected);
    const std::size_t report_at = whole.log.find("FINESS n\xB0 ");
    ASSERT_NE(report_at, std::string::npos);

    const auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    int cut_short = 0;
    for (int k = 0; k < 12; ++k) {
        const int sig = k % 2 == 0 ? SIGTERM : SIGINT;
        const auto delay = whole_run * (0.05 + 0.06 * k);
        SCOPED_TRACE(testing::Message() << "signal " << sig << " at step " << k);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) _exit(run_on(4, paths, korval::Config::current).result);
        std::this_thread::sleep_for(delay);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) ++cut_short;
        const std::string rsa = testsupport::read_file(paths.rsa);
        const std::string sequence = testsupport::read_file(paths.sequence);
        const std::string log = testsupport::read_file(paths.log);
        EXPECT_TRUE(rsa.empty() || rsa.back() == '\n');
        EXPECT_TRUE(sequence.empty() || sequence.back() == '\n');
        EXPECT_EQ(lines(rsa), lines(sequence));
        EXPECT_EQ(rsa, whole.rsa.substr(0, rsa.size())) << "the RSA file is a beginning of the whole run's";
        const std::size_t report = log.find("FINESS n\xB0 ");
        if (report != std::string::npos) {
            EXPECT_EQ(log.substr(report), whole.log.substr(report_at));
        }
    }
    EXPECT_GT(cut_short, 3);
}

}  // namespace
