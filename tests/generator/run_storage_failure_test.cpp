// A run on several engines when storage runs out on the thread that writes
// the outputs (which also groups stays when it would otherwise wait), at
// each of its allocations in turn: whatever the failure, the run leaves what
// the run on one engine leaves when storage runs out at some point of it,
// byte for byte, with the same result and the same "no storage" line.
//
// The program replaces the global operator new: it fails the n-th
// allocation made on the thread that armed it, and none on other threads,
// so that the other threads read and group as usual.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <new>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "engine/module_engine.h"
#include "generator/built_in_engine.h"
#include "generator/entry_run.h"
#include "generator/report.h"
#include "generator/run.h"
#include "generator/texts.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::t_allocations_left;
using testsupport::t_allocations_made;

namespace fs = std::filesystem;
using testsupport::TempDir;

const std::string kTables = std::string(VQ_BUILD_DIR) + "/data/demo/tables/";
const std::string kDemoRss = std::string(VQ_BUILD_DIR) + "/data/demo/demo.rss";

// Everything a run leaves, comparable as a whole.
using Outcome = std::tuple<std::int32_t, std::string, std::string, std::string, std::string>;

class StorageFailure : public ::testing::Test {
protected:
    void SetUp() override {
        // Stays of the demo file with refused records between them, so that
        // log lines are written among the stays.
        const std::vector<std::string> lines = testsupport::read_lines(kDemoRss);
        ASSERT_GT(lines.size(), 120u);
        std::string rss;
        for (std::size_t i = 0; i < 120; ++i) {
            rss += lines[i] + "\n";
            if (i % 29 == 7) rss += "not a record\n";
        }
        testsupport::write_file(dir_.file("in.rss"), rss);
        const auto p = [this](const char* n) { return dir_.file(n).string(); };
        paths_ = korval::RunPaths{.rss = p("in.rss"),
                                  .rsa = p("out.rsa"),
                                  .table_dir = kTables,
                                  .units = "",
                                  .sequence = p("out.seq"),
                                  .log = p("out.log"),
                                  .differences = p("out.diff")};
    }

    // Runs on `engines` engines, the allocation `fail_at` of this thread
    // failing (0: none); gives what the run left and the allocations this
    // thread made.
    Outcome run(std::size_t engines, long fail_at, long& made) {
        std::deque<vq9::ModuleEngine> modules;
        std::deque<korval::BuiltInEngine> ports;
        std::vector<korval::EnginePort*> port_list;
        const auto files = std::make_shared<vq9::TableFileCache>();
        for (std::size_t k = 0; k < engines; ++k) {
            modules.emplace_back(korvalquenta::kCurrentEngineBuild).engine().tables().share_files(files);
            port_list.push_back(&ports.emplace_back(modules.back()));
        }
        for (const std::string* out : {&paths_.rsa, &paths_.sequence, &paths_.log, &paths_.differences})
            fs::remove(*out);
        t_allocations_made = 0;
        t_allocations_left = fail_at;
        const std::int32_t result = korval::run_korval(paths_, korval::RunSettings{}, port_list);
        t_allocations_left = 0;
        made = t_allocations_made;
        const auto text = [](const std::string& path) {
            return fs::is_regular_file(path) ? testsupport::read_file(path) : std::string();
        };
        return {result, text(paths_.rsa), text(paths_.sequence), text(paths_.log), text(paths_.differences)};
    }

    TempDir dir_;
    korval::RunPaths paths_;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size() - 1);
        lines.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    return lines;
}

// The record an error line of the log names ("Enregistrement N\xB0 14 ..."),
// -1 for a line that names none.
long record_named(const std::string& line) {
    const std::size_t at = line.find("Enregistrement ");
    if (at == std::string::npos) return -1;
    const std::size_t digits = line.find_first_of("0123456789", at);
    return digits == std::string::npos ? -1 : std::stol(line.substr(digits));
}

// The first record of a stay, the last ten digits of its sequence line.
long first_record_of(const std::string& sequence_line) {
    return std::stol(sequence_line.substr(sequence_line.size() - 11, 10));
}

// What a run that ran out of storage at the item that ends with record
// `last_record` leaves, against the whole run on one engine: the log lines
// of the items before it (and of that one, when storage ran out after it
// was written), then the "no storage" line naming that record; the stays
// before it, whole and in step, and none after.
void expect_ended_at_its_item(const Outcome& whole, const Outcome& failed) {
    const std::vector<std::string> log = lines_of(std::get<3>(failed));
    if (log.empty()) {
        // Storage ran out before the log was made: nothing else was either.
        EXPECT_EQ(std::get<1>(failed) + std::get<2>(failed) + std::get<4>(failed), "");
        return;
    }
    const long last_record = record_named(log.back());
    ASSERT_GE(last_record, 0) << log.back();
    EXPECT_EQ(log.back(), korval::error_line_209(static_cast<std::int32_t>(last_record), korval::texts::kNoStorage));
    const std::vector<std::string> whole_log = lines_of(std::get<3>(whole));
    std::size_t before = 0;  // lines of the items before the one that failed
    while (before < whole_log.size() && record_named(whole_log[before]) >= 0 &&
           record_named(whole_log[before]) < last_record)
        ++before;
    ASSERT_GE(log.size() - 1, before) << "log lines of the items before the failure are missing";
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
        ASSERT_LT(i, whole_log.size());
        EXPECT_EQ(log[i], whole_log[i]) << "log line " << i + 1;
        if (i >= before) {
            EXPECT_EQ(record_named(log[i]), last_record) << "a log line of an item after the failure";
        }
    }

    const std::vector<std::string> rsa = lines_of(std::get<1>(failed));
    const std::vector<std::string> sequence = lines_of(std::get<2>(failed));
    const std::vector<std::string> whole_sequence = lines_of(std::get<2>(whole));
    ASSERT_EQ(rsa.size(), sequence.size());
    EXPECT_EQ(std::get<1>(failed), std::get<1>(whole).substr(0, std::get<1>(failed).size()));
    EXPECT_EQ(std::get<2>(failed), std::get<2>(whole).substr(0, std::get<2>(failed).size()));
    EXPECT_EQ(std::get<4>(failed), std::get<4>(whole).substr(0, std::get<4>(failed).size()));
    if (!sequence.empty()) {
        EXPECT_LE(first_record_of(sequence.back()), last_record);
    }
    // Of the stays begun by then, only the one the failure came at may be missing.
    if (sequence.size() + 1 < whole_sequence.size()) {
        EXPECT_GT(first_record_of(whole_sequence[sequence.size() + 1]), last_record)
            << "stays before the failure are missing";
    }
}

// A run on two engines, its writing thread failing at each of its own
// allocations in turn, ends as the run on one engine ends when storage
// runs out at the same item: the same log up to the same "no storage"
// line, the same stays before it.
TEST_F(StorageFailure, EachAllocationOfTheWritingThreadEndsAsOnOneEngine) {
    long total = 0;
    const Outcome whole = run(1, 0, total);
    ASSERT_EQ(std::get<0>(whole), korval::kResultRejected);  // the refused records
    ASSERT_GT(total, 20);
    // On one engine, for the record: the check holds there too.
    for (const std::size_t engines : {1, 2, 7}) {
        long on_these = total;
        if (engines > 1) {
            ASSERT_EQ(run(engines, 0, on_these), whole);
        }
        int failures = 0;
        for (long at = 1; at <= on_these; ++at) {
            SCOPED_TRACE(testing::Message() << engines << " engines, allocation " << at << " of " << on_these);
            long made = 0;
            const Outcome failed = run(engines, at, made);
            // Storage running out inside the engine is a stay grouped in
            // error (the engine's answer), and the run goes on.
            if (std::get<0>(failed) != korval::kResultNoStorage) {
                ASSERT_EQ(std::get<0>(failed), std::get<0>(whole));
                continue;
            }
            ++failures;
            expect_ended_at_its_item(whole, failed);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(failures, 10);
    }
}

}  // namespace
