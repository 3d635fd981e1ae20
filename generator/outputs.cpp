#include "generator/outputs.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace korval {

namespace {

// The time of a coarse clock, which costs no system call: a group's age
// needs no finer grain than a few milliseconds.
std::chrono::steady_clock::time_point now() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0) return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(std::chrono::seconds(ts.tv_sec) +
                                                 std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace

HeldSignals::HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    held_ = pthread_sigmask(SIG_BLOCK, &set, &before_) == 0;
}

HeldSignals::~HeldSignals() {
    if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void tell_stderr(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

void tell_stdout(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void PendingBytes::grow(std::size_t more) {
    constexpr std::size_t kFirstSize = 4096;
    const std::size_t capacity = std::max({kFirstSize, 2 * capacity_, size_ + more});
    std::unique_ptr<char[]> grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(grown.get(), storage_.get(), size_);
    storage_ = std::move(grown);
    capacity_ = capacity;
}

LineFile::~LineFile() {
    if (fd_ >= 0) ::close(fd_);
}

// An output that is already empty (as a fresh file is) is not truncated
// again: on some file systems a truncation to nothing marks the file as one
// being replaced, whose close then starts writing all its pages to disk and
// waits for that to be under way, which for a large output costs as much as
// writing it.
bool LineFile::create(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    struct stat st {};
    if (fstat(fd_, &st) == 0 && st.st_size == 0) return true;
    if (ftruncate(fd_, 0) == 0) return true;
    ::close(fd_);
    fd_ = -1;
    return false;
}

std::size_t LineFile::write_front(std::size_t n) {
    if (fd_ < 0) return 0;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_, pending_.view().data() + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    size_ += done;
    return done;
}

void LineFile::cut_back_to(std::uint64_t size) {
    if (fd_ < 0 || size >= size_) return;
    if (ftruncate(fd_, static_cast<off_t>(size)) == 0 && lseek(fd_, static_cast<off_t>(size), SEEK_SET) >= 0)
        size_ = size;
}

bool LineFile::close() {
    if (fd_ < 0) return true;
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
}

RunOutputs::~RunOutputs() {
    (void)write_group();
    (void)write_log();
    (void)rsa.close();
    (void)differences.close();
    (void)sequence.close();
    (void)log.close();
}

std::size_t RunOutputs::pending() const {
    return rsa.pending() + sequence.pending() + differences.pending() + log.pending();
}

inline void RunOutputs::note_first_line() {
    if (!first_line_) first_line_ = now();
}

// Once per stay: inline, where the group is seldom due.
inline const LineFile* RunOutputs::write_when_due() {
    if (pending() < group_bytes_ && now() - *first_line_ < kGroupAge) return nullptr;
    return write_group();
}

const LineFile* RunOutputs::add_stay(std::string_view sequence_line, std::string_view rsa_record,
                                     std::string_view differences_line) {
    note_first_line();
    rsa.add(rsa_record);
    sequence.add(sequence_line);
    differences.add(differences_line);
    stay_ends_.push_back({rsa.pending(), sequence.pending(), differences.pending()});
    return write_when_due();
}

bool RunOutputs::add_log(std::string_view lines) {
    if (lines.empty()) return true;
    note_first_line();
    log.add(lines);
    (void)write_when_due();
    return !log_failed_;
}

namespace {

// The number of stays of the group that end within the first `bytes` of
// file `f`'s part.
std::size_t stays_within(const std::vector<std::array<std::size_t, 3>>& ends, std::size_t f, std::size_t bytes) {
    std::size_t k = 0;
    while (k < ends.size() && ends[k][f] <= bytes) ++k;
    return k;
}

// Where the first `k` stays of the group end in file `f`'s part.
std::size_t end_of(const std::vector<std::array<std::size_t, 3>>& ends, std::size_t f, std::size_t k) {
    return k == 0 ? 0 : ends[k - 1][f];
}

}  // namespace

// The stay files are written in the order RSA, sequence numbers, differences.
// When one of them takes only part of its lines, the group shrinks to the
// stays it holds whole: the files already written are cut back to them and
// the files after it get only their lines.
const LineFile* RunOutputs::write_group() {
    first_line_.reset();
    group_bytes_ = std::min(2 * group_bytes_, kLargestGroupBytes);
    if (failed_ != nullptr) {
        // Nothing more reaches the stay files once one of them failed.
        for (LineFile* file : {&rsa, &sequence, &differences}) file->drop_waiting();
        stay_ends_.clear();
        (void)write_log();
        return failed_;
    }
    const LineFile* failed = nullptr;
    {
        const HeldSignals held;
        const std::array<LineFile*, 3> files{&rsa, &sequence, &differences};
        std::array<std::uint64_t, 3> before{};
        for (std::size_t f = 0; f < files.size(); ++f) before[f] = files[f]->size();
        std::size_t stays = stay_ends_.size();
        for (std::size_t f = 0; f < files.size(); ++f) {
            const std::size_t want = end_of(stay_ends_, f, stays);
            const std::size_t done = files[f]->write_front(want);
            if (done < want) {
                if (failed == nullptr) failed = files[f];
                stays = stays_within(stay_ends_, f, done);
            }
        }
        if (failed != nullptr)
            for (std::size_t f = 0; f < files.size(); ++f) files[f]->cut_back_to(before[f] + end_of(stay_ends_, f, stays));
        for (LineFile* file : files) file->drop_waiting();
        stay_ends_.clear();
        failed_ = failed;
        write_log_held(false);
    }
    return failed;
}

bool RunOutputs::write_log(bool whole) {
    if (log.pending() == 0) return !log_failed_;
    const HeldSignals held;
    write_log_held(whole);
    return !log_failed_;
}

void RunOutputs::write_log_held(bool whole) {
    if (log.pending() == 0) return;
    const std::uint64_t before = log.size();
    const std::string_view lines = log.waiting();
    const std::size_t done = log.write_front(lines.size());
    if (done < lines.size()) {
        std::size_t keep = 0;
        if (!whole) {
            const std::size_t last_end = lines.substr(0, done).rfind('\n');
            keep = last_end == std::string_view::npos ? 0 : last_end + 1;
        }
        log.cut_back_to(before + keep);
        log_failed_ = true;
    }
    log.drop_waiting();
}

}  // namespace korval
