// The writer of a run's outputs: when the lines of a group reach their files.
#include "generator/outputs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using korval::kGroupAge;
using korval::kGroupBytes;
using korval::RunOutputs;
using testsupport::read_file;
using testsupport::TempDir;

// Gives each test its four output files in a fresh directory and reads them back from disk, so
// that a test can tell lines still waiting in the writer from lines already written.
class RunOutputsTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test adds stays to a file that
    // was not created.
    void SetUp() override {
        ASSERT_TRUE(out.rsa.create(dir.file("out.rsa").string()));
        ASSERT_TRUE(out.sequence.create(dir.file("out.seq").string()));
        ASSERT_TRUE(out.differences.create(dir.file("out.diff").string()));
        ASSERT_TRUE(out.log.create(dir.file("out.log").string()));
    }
    std::string rsa() const { return read_file(dir.file("out.rsa")); }
    std::string seq() const { return read_file(dir.file("out.seq")); }

    TempDir dir;
    // Declared after dir and therefore destroyed before it: the lines still waiting go out at that
    // point, while the directory object still exists.
    RunOutputs out;
};

const std::string kRecord = std::string(199, 'R') + "\n";
const std::string kSequence = std::string(27, 'S') + "\n";

TEST_F(RunOutputsTest, LinesWaitUntilTheGroupIsFull) {
    std::size_t stays = 0;
    // Stops one stay short of a full group. Were kGroupBytes 1000, four stays (912 bytes) would
    // wait and the fifth, reaching 1140, would send them all out.
    while ((stays + 1) * (kRecord.size() + kSequence.size()) < kGroupBytes) {
        ASSERT_EQ(out.add_stay(kSequence, kRecord, ""), nullptr);
        ++stays;
    }
    EXPECT_EQ(rsa(), "");
    EXPECT_EQ(seq(), "");
    ASSERT_EQ(out.add_stay(kSequence, kRecord, ""), nullptr);
    ++stays;
    EXPECT_EQ(rsa().size(), stays * kRecord.size());
    EXPECT_EQ(seq().size(), stays * kSequence.size());
}

// Each group after the first waits for twice the bytes of the one before,
// up to the largest size: the groups of a long run are few and large.
TEST_F(RunOutputsTest, LaterGroupsGrowUpToTheLargestSize) {
    const std::size_t stay_bytes = kRecord.size() + kSequence.size();
    std::size_t written = 0;  // stays in the files
    // The size expected of the group being filled, doubled after each one and capped, in step with
    // the writer.
    std::size_t size = kGroupBytes;
    for (int group = 0; group < 7; ++group) {
        SCOPED_TRACE(group);
        std::size_t waiting = 0;
        while ((waiting + 1) * stay_bytes < size) {
            ASSERT_EQ(out.add_stay(kSequence, kRecord, ""), nullptr);
            ++waiting;
        }
        ASSERT_EQ(rsa().size(), written * kRecord.size()) << "a group went out before it was full";
        ASSERT_EQ(out.add_stay(kSequence, kRecord, ""), nullptr);
        written += waiting + 1;
        ASSERT_EQ(rsa().size(), written * kRecord.size()) << "a full group stayed waiting";
        size = std::min(2 * size, korval::kLargestGroupBytes);
    }
    // Shows that seven groups were enough to reach the cap; otherwise the loop would have tested
    // the doubling alone.
    EXPECT_EQ(size, korval::kLargestGroupBytes);
}

TEST_F(RunOutputsTest, AGroupGoesOutWhenItsFirstLineHasWaited) {
    ASSERT_EQ(out.add_stay(kSequence, kRecord, ""), nullptr);
    EXPECT_EQ(rsa(), "");
    // The extra 50 ms put the wait clearly past kGroupAge, so the next stay finds the group due
    // and goes out with it.
    std::this_thread::sleep_for(kGroupAge + std::chrono::milliseconds(50));
    ASSERT_EQ(out.add_stay(kSequence, kRecord, ""), nullptr);
    EXPECT_EQ(rsa(), kRecord + kRecord);
    EXPECT_EQ(seq(), kSequence + kSequence);
    // The next group starts its own wait.
    ASSERT_EQ(out.add_stay(kSequence, kRecord, ""), nullptr);
    EXPECT_EQ(rsa().size(), 2 * kRecord.size());
}

TEST_F(RunOutputsTest, ARecordLargerThanAGroupGoesOutWhole) {
    const std::string big = std::string(3 * kGroupBytes, 'B') + "\n";
    // The short sequence and difference lines go out in the same call as the big record: a group
    // covers the files together, not each by its own size.
    ASSERT_EQ(out.add_stay(kSequence, big, "D\n"), nullptr);
    EXPECT_EQ(rsa(), big);
    EXPECT_EQ(seq(), kSequence);
    EXPECT_EQ(read_file(dir.file("out.diff")), "D\n");
}

TEST_F(RunOutputsTest, WhatWaitsIsWrittenWhenTheOutputsGo) {
    {
        // The inner block ends this object's life before the files are read, so its destruction is
        // what writes the waiting lines. Only two outputs are created, hence the empty sequence
        // and difference texts below.
        RunOutputs last;
        ASSERT_TRUE(last.rsa.create(dir.file("last.rsa").string()));
        ASSERT_TRUE(last.log.create(dir.file("last.log").string()));
        ASSERT_EQ(last.add_stay("", kRecord, ""), nullptr);
        ASSERT_TRUE(last.add_log("message\n"));
        EXPECT_EQ(read_file(dir.file("last.log")), "");
    }
    EXPECT_EQ(read_file(dir.file("last.rsa")), kRecord);
    EXPECT_EQ(read_file(dir.file("last.log")), "message\n");
}

}  // namespace
