// The output files of a run (RSA, sequence numbers, differences, log), held
// whole and in step by one writer.
//
// Lines are gathered in memory and reach their files in groups: each file of
// a group gets its whole pending lines by checked write calls, so that a
// system call carries tens to hundreds of KiB of whole records instead of
// one. A group goes out when it holds its size in bytes (kGroupBytes for the
// first group of a run, twice the size of the group before for each later
// one, up to kLargestGroupBytes), when kGroupAge has passed since its first
// line (a host watching a file sees it grow), and at the end. The RSA,
// sequence and differences files of a group are written one after the other
// with the termination signals that can be held (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) held, so that such a signal ends the run between two groups and
// never inside one. When a write fails, the files are cut back to the last
// stay that every one of them holds whole: a stay is in the RSA and sequence
// files together or in neither, and every file ends with a whole line. The
// log is written after them and cut back to its last whole line on its own
// failure; the report goes out alone, whole or not at all.
//
// What no program can hold off, SIGKILL or a power cut while a write call
// copies several pages, may still leave the last group cut in a file.
#pragma once

#include <signal.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korval {

// Writes bytes to the standard error stream, for the messages that have no
// log to go to.
void tell_stderr(std::string_view bytes);
// Writes bytes to the standard output stream, for the few messages that a
// generator gives there instead of its log.
void tell_stdout(std::string_view bytes);

// Holds the termination signals that can be held (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) for its lifetime, in the calling thread; a signal sent meanwhile
// is delivered when it ends. Held while outputs are created and written, so
// that such a signal never leaves them half made.
class HeldSignals {
public:
    HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    ~HeldSignals();

private:
    sigset_t before_{};
    bool held_ = false;
};

// The first group of a run goes out when it holds this many bytes, each
// later one when it holds twice as many as the group before, up to
// kLargestGroupBytes... Large writes cost the file system far less per byte
// than writes of tens of KiB: each call that extends a file has its own
// fixed cost, and the page cache takes a large write in large pages, which
// are also freed at a lower cost when the file goes. The first groups stay
// small, so that the first lines of a run reach their files soon.
inline constexpr std::size_t kGroupBytes = 64 * 1024;
inline constexpr std::size_t kLargestGroupBytes = 1024 * 1024;
// ...or when its first line has waited this long.
inline constexpr std::chrono::milliseconds kGroupAge{100};

// Bytes waiting for a file. The storage is kept once grown, so that a run
// appends its lines without allocating, and an append is one copy: none of
// the bookkeeping of a string (its terminating NUL, a source inside it).
class PendingBytes {
public:
    void append(std::string_view bytes) {
        if (bytes.empty()) return;
        if (bytes.size() > capacity_ - size_) grow(bytes.size());
        std::memcpy(storage_.get() + size_, bytes.data(), bytes.size());
        size_ += bytes.size();
    }
    std::string_view view() const { return {storage_.get(), size_}; }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    // Makes room for `more` bytes after the ones held, at least doubling.
    // The new storage is not filled first: only what is appended is read.
    void grow(std::size_t more);

    std::unique_ptr<char[]> storage_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// One output file: its descriptor, its path and the whole lines waiting for
// it.
class LineFile {
public:
    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile();

    // Creates (or truncates) `path` for writing; false when it cannot.
    bool create(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    // Adds whole lines to what waits for the file.
    void add(std::string_view lines) { pending_.append(lines); }
    std::size_t pending() const { return pending_.size(); }
    // Writes the first `n` bytes of what waits with checked write calls and
    // gives how many reached the file: `n`, or fewer when a call failed.
    std::size_t write_front(std::size_t n);
    // The bytes that wait.
    std::string_view waiting() const { return pending_.view(); }
    // Forgets what waits.
    void drop_waiting() { pending_.clear(); }
    // Bytes the file holds, as far as this object wrote them.
    std::uint64_t size() const { return size_; }
    // Cuts the file back to `size` bytes. A file that cannot be cut (a
    // device, a pipe) keeps its bytes.
    void cut_back_to(std::uint64_t size);
    // Closes the file; false when the close reported an error. What waits is
    // not written.
    [[nodiscard]] bool close();
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
    PendingBytes pending_;
    std::uint64_t size_ = 0;
};

// The four outputs of a run.
class RunOutputs {
public:
    RunOutputs() = default;
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;
    // Writes what waits, then closes every file still open: the lines of an
    // early end (its messages, the stays before it) are kept.
    ~RunOutputs();

    LineFile log;
    LineFile rsa;
    LineFile sequence;
    LineFile differences;

    // Adds the lines of one stay; empty lines are left out. Nothing when the
    // stay's group was written; otherwise the file whose write failed, after
    // every file of the group was cut back.
    [[nodiscard]] const LineFile* add_stay(std::string_view sequence_line, std::string_view rsa_record,
                                           std::string_view differences_line);
    // Adds log lines. False when the log could not be written.
    [[nodiscard]] bool add_log(std::string_view lines);
    // Writes the group that waits. The same result as add_stay(), for the
    // stay files, and the same failure again once a group failed: nothing
    // more is written to them. A failed log write shows in log_failed().
    [[nodiscard]] const LineFile* write_group();
    // Writes what waits for the log alone. With `whole`, a failed write
    // takes all of it away (the report); otherwise the log keeps its last
    // whole line.
    [[nodiscard]] bool write_log(bool whole = false);
    bool log_failed() const { return log_failed_; }

private:
    // Writes the group when it is full or old enough.
    [[nodiscard]] const LineFile* write_when_due();
    void note_first_line();
    // write_log() with the signals already held.
    void write_log_held(bool whole);
    std::size_t pending() const;

    // Where each stay of the group ends in what waits for the RSA, sequence
    // and differences files.
    std::vector<std::array<std::size_t, 3>> stay_ends_;
    std::optional<std::chrono::steady_clock::time_point> first_line_;
    std::size_t group_bytes_ = kGroupBytes;  // the size of the next group
    bool log_failed_ = false;
    const LineFile* failed_ = nullptr;  // the stay file whose write failed
};

}  // namespace korval
