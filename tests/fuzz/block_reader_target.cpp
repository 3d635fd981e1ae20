// The block reader of the generators' run on arbitrary file bytes, read for
// read against the line reader it stands in for, with blocks small enough
// that lines cross them and blocks are written over while a run holds lines.
//
// The first four bytes of the input set the reader up: the limit of the
// first read and of every later one (1 to 256), the block size (at least
// what the reader needs for those limits) and how the lines are handed on:
// a "stay" of 1 to 4 lines is given away as an item once the line after it is
// read, and at most 1 to 8 items are in flight before the oldest one counts
// as written. The rest of the input is the file.
//
// After every read, each line still held (the ones not given away, and the
// ones of the items in flight) must read as it did when it was read: no block
// holding them was written over.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "generator/block_reader.h"
#include "generator/records.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::expect;

struct HeldLine {
    std::string_view view;  // into the reader's block
    std::string copy;       // what it read as
    std::uint64_t block = 0;
    std::uint64_t item = 0;  // for lines given away
};

struct Setup {
    std::size_t first_limit, later_limit, block_bytes, stay_lines, in_flight;
};

Setup setup_of(const uint8_t* p) {
    const std::size_t first = 1 + p[0];
    const std::size_t later = 1 + p[1];
    return {.first_limit = first,
            .later_limit = later,
            .block_bytes = static_cast<std::size_t>(p[2]) * 8,
            .stay_lines = 1 + (p[3] & 3u),
            .in_flight = 1 + ((p[3] >> 2) & 7u)};
}

void expect_unchanged(const std::deque<HeldLine>& lines, const char* what) {
    for (const HeldLine& l : lines) expect(l.view == l.copy, what);
}

std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_path = (fuzz::scratch_dir() / "input.rss").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::size_t kSetupBytes = 4;
    if (size < kSetupBytes) return 0;
    const Setup s = setup_of(data);
    fuzz::write_file(g_path, {reinterpret_cast<const char*>(data) + kSetupBytes, size - kSetupBytes});

    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> expected_file(std::fopen(g_path.c_str(), "rb"), std::fclose);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> block_file(std::fopen(g_path.c_str(), "rb"), std::fclose);
    expect(expected_file && block_file, "the input file does not open");
    korval::LineReader expected(expected_file.get());
    korval::BlockReader reader(fileno(block_file.get()), s.block_bytes, std::max(s.first_limit, s.later_limit));

    std::deque<HeldLine> pending;    // read, not given away yet
    std::deque<HeldLine> in_flight;  // given away in items, not written yet
    std::uint64_t next_item = 0;
    std::uint64_t written = 0;  // items before this one are written
    const auto write_until = [&](std::uint64_t items) {
        written = std::max(written, items);
        while (!in_flight.empty() && in_flight.front().item < written) in_flight.pop_front();
    };
    reader.wait_for_written_with([&](std::uint64_t items) {
        expect(items <= next_item, "the reader waits for an item not given away");
        write_until(items);
        return true;
    });

    std::string line;
    for (bool first = true;; first = false) {
        const std::size_t limit = first ? s.first_limit : s.later_limit;
        std::size_t taken_expected = 0;
        const korval::LineReader::Status want = expected.read(line, limit, taken_expected);
        const std::uint64_t oldest = pending.empty() ? reader.current_block() : pending.front().block;
        korval::BlockReader::Line got;
        std::size_t taken = 0;
        const korval::BlockReader::Status status = reader.read(got, limit, taken, oldest);
        expect(static_cast<int>(status) == static_cast<int>(want), "the block reader ends otherwise");
        expect_unchanged(pending, "a line not given away was written over");
        expect_unchanged(in_flight, "a line of an item in flight was written over");
        if (status != korval::BlockReader::Status::line) break;
        expect(got.text == line, "the block reader reads another line");
        expect(taken == taken_expected, "the block reader takes another count of characters");
        expect(got.block <= reader.current_block(), "a line lies in a block not read yet");
        pending.push_back({.view = got.text, .copy = line, .block = got.block});

        // A stay is given away once the line after it is read.
        if (pending.size() > s.stay_lines) {
            const std::uint64_t item = next_item++;
            const std::uint64_t last_block = pending[s.stay_lines - 1].block;
            for (std::uint64_t b = pending.front().block; b <= last_block; ++b) reader.hold(b, item);
            for (std::size_t k = 0; k < s.stay_lines; ++k) {
                pending.front().item = item;
                in_flight.push_back(std::move(pending.front()));
                pending.pop_front();
            }
            if (next_item - written > s.in_flight) write_until(next_item - s.in_flight);
        }
    }
    expect(reader.bytes_read() == expected.bytes_read(), "the readers count other bytes read");
    return 0;
}
