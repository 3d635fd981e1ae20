// korvalp when storage runs out on the thread that reads the file and
// writes the outputs, at each of its allocations in turn: the run ends with
// result 5 and the message, and what it wrote holds every stay once, the
// RSA records and the keys lines numbered 1, 2, 3... in step.
//
// The program replaces the global operator new: it fails the n-th
// allocation made on the thread that armed it, and none on other threads,
// so that the workers' engines group as usual.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "private/run.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/temp_dir.h"
#include "tools/rssgen/rssgen.h"

namespace {

using testsupport::t_allocations_left;
using testsupport::t_allocations_made;

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

const fs::path kBuild = VQ_BUILD_DIR;
constexpr std::size_t kNumberAt = 12;  // the RSA number, positions 13 to 22 of a record
constexpr std::size_t kNumberWidth = 10;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string number_text(std::size_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%010zu", n);
    return text;
}

class StorageFailure : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.file("tables"));
        fs::create_directory_symlink(kBuild / "data/demo/tables", dir_.file("tables/vq99"));
        fs::create_directory_symlink(kBuild / "data/demo89/tables", dir_.file("tables/vq89"));
        const auto p = [this](const char* n) { return dir_.file(n).string(); };
        paths_ = korvalp::Paths{.rss = p("in.rss"),
                                .rsa = p("out.rsa"),
                                .tables = p("tables"),
                                .keys = p("out.keys"),
                                .log = p("out.log"),
                                .errors = p("out.err"),
                                .history = p("out.hist"),
                                .differences = p("out.diff")};
        rssgen::Options o;
        o.seed = 17;
        o.rum_count = 200;
        o.faulty_share = 0.05;
        o.max_rums = 4;
        o.forms = {rssgen::Form::ccam_grouped, rssgen::Form::cdam89_grouped};
        o.header = "750100042123  010120243112202400";
        std::ostringstream out;
        rssgen::write_rss(o, out);
        write_file(paths_.rss, out.str());
    }

    // Runs on `jobs` threads, the allocation `fail_at` of this thread failing
    // (0: none); gives the result and the allocations this thread made.
    std::int32_t run(std::size_t jobs, long fail_at, long& made) {
        korvalp::Settings settings;
        settings.engine_folder = (kBuild / "lib").string();
        settings.jobs = jobs;
        settings.single_worker = [](const std::string& reason) { ADD_FAILURE() << "one thread: " << reason; };
        for (const std::string* out : {&paths_.rsa, &paths_.keys, &paths_.log, &paths_.errors, &paths_.history,
                                       &paths_.differences})
            fs::remove(*out);
        t_allocations_made = 0;
        t_allocations_left = fail_at;
        const std::int32_t result = korvalp::run_korvalp(paths_, settings);
        t_allocations_left = 0;
        made = t_allocations_made;
        return result;
    }

    // Every stay written once: the records after the header and the keys
    // lines numbered from 1 without a gap, as many of each (none when the
    // run ended before the RSA file had its header).
    void expect_stays_in_step() const {
        const auto lines_in = [](const std::string& path) {
            return fs::exists(path) ? lines_of(read_file(path)) : std::vector<std::string>{};
        };
        const std::vector<std::string> rsa = lines_in(paths_.rsa);
        const std::vector<std::string> keys = lines_in(paths_.keys);
        ASSERT_EQ(rsa.empty() ? 0 : rsa.size() - 1, keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            ASSERT_EQ(keys[i].substr(0, kNumberWidth), number_text(i + 1)) << "keys line " << i + 1;
            ASSERT_EQ(rsa[i + 1].substr(kNumberAt, kNumberWidth), number_text(i + 1)) << "RSA record " << i + 1;
        }
    }

    // Fails each allocation of the calling thread in turn in a run on
    // `jobs` threads.
    void sweep(std::size_t jobs) {
        long total = 0;
        const std::int32_t whole = run(jobs, 0, total);
        ASSERT_EQ(whole, korvalp::kResultRejected);  // the faulty records
        expect_stays_in_step();
        ASSERT_GT(total, 100);
        for (long at = 1; at <= total; ++at) {
            SCOPED_TRACE(at);
            long made = 0;
            const std::int32_t result = run(jobs, at, made);
            ASSERT_TRUE(result == korvalp::kResultNoStorage || result == whole) << result;
            expect_stays_in_step();
            if (::testing::Test::HasFailure()) return;
        }
    }

    TempDir dir_;
    korvalp::Paths paths_;
};

// Every allocation of the run's one thread in turn.
TEST_F(StorageFailure, EachAllocationOfTheWritingThreadFailingLeavesEveryStayOnce) { sweep(1); }

// The same on two threads, where the writing thread also groups stays and
// waits for the worker: which stays it groups, on which copy of an engine,
// depends on the timing of the threads, so that a failing allocation falls
// in a different place of the engines from run to run (one in a destructor
// of libvq89 once ended the process in std::terminate).
TEST_F(StorageFailure, EachAllocationOfTheWritingThreadFailingOnTwoThreads) { sweep(2); }

}  // namespace
