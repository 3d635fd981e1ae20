// Reads the lines of an RSS file as views into a few large blocks of memory,
// so that a line is never copied on the reading side: the run keeps the
// views of a stay until the stay is written, and gives a block back once no
// stay still in flight holds a line of it.
//
// The lines are those of LineReader (records.h), read for read: a line end
// is "\n" or "\r\n", removed; a last line without a line end is read whole;
// a read takes at most `limit` characters, its line end counted as one, and
// a longer line is left for the next read, piece after piece; a line
// holding a NUL byte is cut there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace korval {

class BlockReader {
public:
    enum class Status {
        line,   // a line or a piece of one was read
        end,    // the file is exhausted
        error,  // reading failed, or the reader was told to stop (stop())
    };

    // A line as read: its characters, and the block that holds them.
    struct Line {
        std::string_view text;
        std::uint64_t block = 0;  // the block's number, counted from 0 in reading order
    };

    // Reads from descriptor `fd`, which stays owned by the caller, through
    // blocks of `block_bytes` (at least twice the largest limit a read is
    // given, plus one).
    BlockReader(int fd, std::size_t block_bytes, std::size_t largest_limit);
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;
    ~BlockReader();

    // Reads the next line. `taken` receives the characters the read took,
    // the line end counted as one. `oldest_held` is the number of the oldest
    // block the caller still holds a line of outside the stays it gave away
    // (hold()): no such block is written over.
    Status read(Line& line, std::size_t limit, std::size_t& taken, std::uint64_t oldest_held);
    // Says that the run's item `item` holds lines of block `block` until it
    // is written.
    void hold(std::uint64_t block, std::uint64_t item);
    // The number of the block the next line will be read into, or a later one.
    std::uint64_t current_block() const { return block_; }

    // Bytes taken from the file so far, line ends as stored in it.
    std::uint64_t bytes_read() const { return bytes_read_; }
    // Called before every read that would wait for the file's writer (a
    // pipe with nothing ready); never for a regular file.
    void call_before_waiting(std::function<void()> hook) { before_wait_ = std::move(hook); }
    // Called with a count of items when a block is to be written over whose
    // lines those items hold: returns once the first `items` items are
    // written, true, or false when they never will be (the read then fails).
    // Without it, a block is written over at once.
    void wait_for_written_with(std::function<bool(std::uint64_t items)> wait) { wait_written_ = std::move(wait); }
    // Ends a read that waits for the file's writer, now or later, with
    // Status::error; may be called from another thread.
    void stop();

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::uint64_t number = 0;
        std::uint64_t held_until = 0;  // 1 + the last item holding its lines
    };
    bool read_more();
    // Moves the unread bytes to a block of their own, so that the next
    // read has room after them.
    bool next_block(std::uint64_t oldest_held);
    bool wait_for_input();

    int fd_;
    bool regular_ = false;  // a regular file never waits
    std::size_t block_bytes_;
    // The blocks, used in turn: the one after the current one is the
    // oldest. Their count grows only when the caller holds lines of that
    // one too.
    std::vector<Block> blocks_;
    std::size_t current_ = 0;   // index of the current block
    std::uint64_t block_ = 0;   // its number
    char* data_ = nullptr;                   // the current block's bytes
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    std::uint64_t bytes_read_ = 0;
    std::function<void()> before_wait_;
    std::function<bool(std::uint64_t)> wait_written_;
    int stop_fd_ = -1;  // readable once stop() was called
};

}  // namespace korval
