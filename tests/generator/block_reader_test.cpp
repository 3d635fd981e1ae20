// The lines of an RSS file read as views into blocks: the same lines, read
// for read, as the line reader that copies them, from a file or a pipe that
// gives a few bytes at a time; blocks given back only once written; a read
// that would wait calls its hook first and can be stopped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "generator/block_reader.h"
#include "generator/records.h"
#include "tests/support/temp_dir.h"

namespace {

using korval::BlockReader;
using korval::LineReader;

struct Read {
    std::string line;
    std::size_t taken = 0;
    bool operator==(const Read&) const = default;
};

// What a read of the given limits gives: the first read with `first`, every
// later one with `later`.
std::vector<Read> copied_lines(const std::string& path, std::size_t first, std::size_t later) {
    common::UniqueFile f = common::open_file(path, "rb");
    EXPECT_NE(f, nullptr);
    LineReader reader(f.get(), 7);
    std::vector<Read> out;
    for (int guard = 0; guard < 1000000; ++guard) {
        Read r;
        if (reader.read(r.line, out.empty() ? first : later, r.taken) != LineReader::Status::line) break;
        out.push_back(r);
    }
    return out;
}

// The same through a BlockReader on `fd`; the lines are copied out at once.
std::vector<Read> viewed_lines(int fd, std::size_t block, std::size_t first, std::size_t later) {
    BlockReader reader(fd, block, std::max(first, later));
    std::vector<Read> out;
    for (int guard = 0; guard < 1000000; ++guard) {
        BlockReader::Line line;
        std::size_t taken = 0;
        const auto s = reader.read(line, out.empty() ? first : later, taken, reader.current_block());
        EXPECT_NE(s, BlockReader::Status::error);
        if (s != BlockReader::Status::line) break;
        out.push_back({std::string(line.text), taken});
    }
    return out;
}

// Bytes made of short lines, long lines, both line ends, lone CRs, NULs and
// no line end at the end, more or less of each by seed.
std::string mixed_bytes(unsigned seed) {
    std::mt19937 rng(seed);
    const std::string pieces[] = {"\n", "\r\n", "\r", std::string(1, '\0'), "abc", "0123456789", "\r\r\n"};
    std::string out;
    const int n = 200 + static_cast<int>(rng() % 400);
    for (int i = 0; i < n; ++i) {
        if (rng() % 40 == 0) out += std::string(rng() % 90, 'L');  // a line longer than the limits
        out += pieces[rng() % std::size(pieces)];
    }
    return out;
}

TEST(BlockReader, GivesTheLinesOfTheCopyingReader) {
    testsupport::TempDir dir;
    const auto path = dir.file("in.rss").string();
    struct Limits {
        std::size_t first, later;
    };
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const std::string bytes = mixed_bytes(seed);
        testsupport::write_file(path, bytes);
        // Limits past 16 and 32 look for line ends and NULs a chunk at a
        // time, the last bytes by a chunk that overlaps the one before.
        for (const Limits l : {Limits{5, 4}, Limits{12, 11}, Limits{40, 39}, Limits{17, 16}, Limits{33, 31},
                               Limits{130, 120}}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", limit " << l.later);
            const auto want = copied_lines(path, l.first, l.later);
            for (const std::size_t block : {std::size_t{0}, std::size_t{97}, std::size_t{4096}}) {
                const int fd = open(path.c_str(), O_RDONLY);
                ASSERT_GE(fd, 0);
                EXPECT_EQ(viewed_lines(fd, block, l.first, l.later), want) << "block " << block;
                close(fd);
            }
        }
    }
}

TEST(BlockReader, LineEndsAtTheLimit) {
    testsupport::TempDir dir;
    const auto path = dir.file("in.rss").string();
    // Limit 5: a line of 4 characters fits with its end, whatever the end;
    // one of 5 comes as a piece and an empty line.
    const struct {
        std::string bytes;
        std::vector<Read> want;
    } cases[] = {
        {"abcd\nx\n", {{"abcd", 5}, {"x", 2}}},
        {"abcd\r\nx\n", {{"abcd", 5}, {"x", 2}}},
        {"abcde\nx\n", {{"abcde", 5}, {"", 1}, {"x", 2}}},
        {"abcde\r\nx\n", {{"abcde", 5}, {"", 1}, {"x", 2}}},
        {"abcdefg", {{"abcde", 5}, {"fg", 2}}},
        {"ab\r", {{"ab\r", 3}}},
        {std::string("a\0bc\nd\n", 7), {{"a", 5}, {"d", 2}}},
    };
    for (const auto& c : cases) {
        testsupport::write_file(path, c.bytes);
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(viewed_lines(fd, 0, 5, 5), c.want) << testing::PrintToString(c.bytes);
        close(fd);
    }
}

// A pipe that gives the bytes a few at a time: the lines are the same.
TEST(BlockReader, PipeGivingAFewBytesAtATime) {
    const std::string bytes = mixed_bytes(7) + mixed_bytes(8);
    testsupport::TempDir dir;
    const auto path = dir.file("in.rss").string();
    testsupport::write_file(path, bytes);
    const auto want = copied_lines(path, 40, 39);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::thread writer([&] {
        std::mt19937 rng(3);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(1 + rng() % 13, bytes.size() - at);
            if (write(p[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
            at += n;
            if (rng() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        close(p[1]);
    });
    EXPECT_EQ(viewed_lines(p[0], 97, 40, 39), want);
    writer.join();
    close(p[0]);
}

// Lines held by an item stay as they were until the item is written: the
// reader asks to wait before it writes over their block, and keeps the
// blocks of lines the caller still holds.
TEST(BlockReader, HeldLinesStayUntilWritten) {
    testsupport::TempDir dir;
    const auto path = dir.file("in.rss").string();
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += "line " + std::to_string(i) + "\n";
    testsupport::write_file(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    BlockReader reader(fd, 64, 10);
    // Every line is an item, written 3 items later or when the reader asks;
    // its view is checked when it is written.
    struct Held {
        std::string_view view;
        std::string copy;
    };
    std::vector<Held> items;
    std::uint64_t written = 0;
    const auto write_up_to = [&](std::uint64_t count) {
        for (; written < count; ++written) EXPECT_EQ(items[written].view, items[written].copy) << "item " << written;
    };
    int waits = 0;
    reader.wait_for_written_with([&](std::uint64_t count) {
        ++waits;
        EXPECT_LE(count, items.size()) << "waits for an item not given";
        write_up_to(count);
        return true;
    });
    std::uint64_t kept = 0;  // the block of the line read last
    while (true) {
        BlockReader::Line line;
        std::size_t taken = 0;
        if (reader.read(line, 10, taken, kept) != BlockReader::Status::line) break;
        kept = line.block;
        reader.hold(line.block, items.size());
        items.push_back({line.text, std::string(line.text)});
        if (items.size() > 3) write_up_to(items.size() - 3);
    }
    write_up_to(items.size());
    EXPECT_EQ(items.size(), 2000u);
    EXPECT_GT(waits, 0) << "the blocks were written over without asking";
    close(fd);
}

// Lines the caller holds outside any item (the stay it gathers) are never
// written over: the reader takes a new block instead, and asks no wait.
TEST(BlockReader, LinesTheCallerHoldsAreKept) {
    testsupport::TempDir dir;
    const auto path = dir.file("in.rss").string();
    std::string bytes;
    for (int i = 0; i < 500; ++i) bytes += "line " + std::to_string(i) + "\n";
    testsupport::write_file(path, bytes);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    BlockReader reader(fd, 64, 10);
    reader.wait_for_written_with([](std::uint64_t) {
        ADD_FAILURE() << "no item holds a line";
        return true;
    });
    BlockReader::Line first;
    std::size_t taken = 0;
    ASSERT_EQ(reader.read(first, 10, taken, 0), BlockReader::Status::line);
    int lines = 1;
    BlockReader::Line line;
    while (reader.read(line, 10, taken, first.block) == BlockReader::Status::line) ++lines;
    EXPECT_EQ(lines, 500);
    EXPECT_EQ(first.text, "line 0");
    close(fd);
}

TEST(BlockReader, HookBeforeWaitingAndStop) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "ab\ncd", 5), 5);
    BlockReader reader(p[0], 0, 10);
    std::atomic<int> hooks{0};
    reader.call_before_waiting([&] { ++hooks; });
    BlockReader::Line line;
    std::size_t taken = 0;
    ASSERT_EQ(reader.read(line, 10, taken, 0), BlockReader::Status::line);
    EXPECT_EQ(line.text, "ab");
    EXPECT_EQ(hooks.load(), 0) << "the first line was ready";
    // "cd" waits for its end: the hook is called, then the read waits until
    // stopped.
    std::thread stopper([&] {
        while (hooks.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reader.stop();
    });
    EXPECT_EQ(reader.read(line, 10, taken, 0), BlockReader::Status::error);
    stopper.join();
    EXPECT_EQ(hooks.load(), 1);
    close(p[0]);
    close(p[1]);
}

}  // namespace
