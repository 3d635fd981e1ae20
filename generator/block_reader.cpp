#include "generator/block_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace korval {

namespace {

// The blocks a reader starts with: the current one, the ones whose lines
// are in flight, and one being given back.
constexpr std::size_t kFirstBlocks = 8;
// The number of a block not used yet.
constexpr std::uint64_t kUnused = UINT64_MAX;

// The place of the first line end or NUL among the `n` bytes at `p`, or n.
// One pass over the line, which usually holds neither but its end, in place
// of a search for the line end and another for a NUL; 32 bytes at a time
// where the processor can, the last ones by a load that overlaps the one
// before (never outside the n bytes).
std::size_t scan_bytes(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] == '\n' || p[i] == '\0') return i;
    return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
// A bit for each of the 32 bytes at `p` that is a line end or a NUL.
__attribute__((target("avx2"))) inline std::uint32_t ends_or_nuls_avx2(const char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hit = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                        _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

__attribute__((target("avx2"))) std::size_t scan_bytes_avx2(const char* p, std::size_t n) {
    if (n < 32) return scan_bytes(p, n);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32)
        if (const std::uint32_t m = ends_or_nuls_avx2(p + i); m != 0) return i + static_cast<std::size_t>(__builtin_ctz(m));
    if (i == n) return n;
    const std::uint32_t m = ends_or_nuls_avx2(p + n - 32) >> (i - (n - 32));
    return m != 0 ? i + static_cast<std::size_t>(__builtin_ctz(m)) : n;
}

std::size_t find_end_or_nul(const char* p, std::size_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? scan_bytes_avx2(p, n) : scan_bytes(p, n);
}
#else
std::size_t find_end_or_nul(const char* p, std::size_t n) {
    // Elsewhere the C library's searches are the fast ones.
    const void* nl = std::memchr(p, '\n', n);
    const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) : n;
    const void* z = std::memchr(p, '\0', end);
    return z != nullptr ? static_cast<std::size_t>(static_cast<const char*>(z) - p) : end;
}
#endif

}  // namespace

BlockReader::BlockReader(int fd, std::size_t block_bytes, std::size_t largest_limit)
    : fd_(fd), block_bytes_(std::max(block_bytes, 2 * (largest_limit + 1))) {
    struct stat st {};
    regular_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular_) stop_fd_ = eventfd(0, EFD_CLOEXEC);
    blocks_.resize(kFirstBlocks);
    for (Block& b : blocks_) {
        b.bytes = std::make_unique<char[]>(block_bytes_);
        b.number = kUnused;
    }
    blocks_[0].number = 0;
    data_ = blocks_[0].bytes.get();
}

BlockReader::~BlockReader() {
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

void BlockReader::stop() {
    if (stop_fd_ < 0) return;
    const std::uint64_t one = 1;
    ssize_t r = 0;
    do {
        r = ::write(stop_fd_, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
}

void BlockReader::hold(std::uint64_t block, std::uint64_t item) {
    // The block is the current one or one of the few before it.
    std::size_t i = current_;
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
        Block& b = blocks_[i];
        if (b.number == block) {
            b.held_until = std::max(b.held_until, item + 1);
            return;
        }
        i = i == 0 ? blocks_.size() - 1 : i - 1;
    }
}

// Waits for input or for stop(); false when stopped or when waiting failed.
bool BlockReader::wait_for_input() {
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(p, 1, 0) != 0) return true;  // ready, or an error that the read will give
    // The read would wait: what the run holds goes out first, so that it
    // never waits with the input.
    if (before_wait_) before_wait_();
    const nfds_t count = stop_fd_ >= 0 ? 2 : 1;
    while (true) {
        const int r = ::poll(p, count, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (count == 2 && p[1].revents != 0) return false;
        return true;
    }
}

bool BlockReader::read_more() {
    if (!regular_ && !wait_for_input()) {
        failed_ = true;
        return false;
    }
    ssize_t got = 0;
    do {
        got = ::read(fd_, data_ + end_, block_bytes_ - end_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        (got < 0 ? failed_ : eof_) = true;
        return false;
    }
    bytes_read_ += static_cast<std::uint64_t>(got);
    end_ += static_cast<std::size_t>(got);
    return true;
}

bool BlockReader::next_block(std::uint64_t oldest_held) {
    std::size_t next = (current_ + 1) % blocks_.size();
    if (blocks_[next].number != kUnused && blocks_[next].number >= oldest_held) {
        // The caller still holds lines of the oldest block: a new block
        // comes in right after the current one, before the oldest.
        next = current_ + 1;
        blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(next), Block{});
        blocks_[next].bytes = std::make_unique<char[]>(block_bytes_);
    } else if (blocks_[next].held_until > 0 && wait_written_ && !wait_written_(blocks_[next].held_until)) {
        failed_ = true;
        return false;
    }
    Block& b = blocks_[next];
    b.number = ++block_;
    b.held_until = 0;
    const std::size_t unread = end_ - pos_;
    std::memcpy(b.bytes.get(), data_ + pos_, unread);
    current_ = next;
    data_ = b.bytes.get();
    pos_ = 0;
    end_ = unread;
    return true;
}

BlockReader::Status BlockReader::read(Line& line, std::size_t limit, std::size_t& taken, std::uint64_t oldest_held) {
    while (true) {
        const char* p = data_ + pos_;
        const std::size_t avail = end_ - pos_;
        // A line end within the first limit + 1 bytes ends a line that fits
        // when its characters and its line end take at most `limit`; the CR
        // of a CR LF pair is not a character of the line. A NUL before it
        // cuts the line there (`cut`: the characters up to the first NUL,
        // or more when there is none before the line end).
        const std::size_t window = std::min(avail, limit + 1);
        std::size_t cut = find_end_or_nul(p, window);
        const char* nl = nullptr;
        if (cut < window && p[cut] == '\n') {
            nl = p + cut;
            cut = window;
        } else if (cut < window) {
            nl = static_cast<const char*>(std::memchr(p + cut, '\n', window - cut));
        }
        if (nl != nullptr) {
            const auto n = static_cast<std::size_t>(nl - p);
            const std::size_t chars = n > 0 && p[n - 1] == '\r' ? n - 1 : n;
            line.block = block_;
            if (chars < limit) {
                line.text = {p, std::min(chars, cut)};
                pos_ += n + 1;
                taken = chars + 1;
                return Status::line;
            }
            // `limit` characters and no room for the line end: a piece, the
            // line end left for the next read.
            line.text = {p, std::min(limit, cut)};
            pos_ += limit;
            taken = limit;
            return Status::line;
        }
        if (avail > limit || (eof_ && avail > 0)) {
            // No line end in reach: a piece of `limit` characters, or the
            // last line of the file without a line end. Bytes without a line
            // end among them hold no CR LF pair.
            const std::size_t n = std::min(avail, limit);
            line.block = block_;
            line.text = {p, std::min(n, cut)};
            pos_ += n;
            taken = n;
            return Status::line;
        }
        if (eof_) return Status::end;
        if (failed_) return Status::error;
        // The line goes on beyond what was read: read more, into a fresh
        // block once this one has little room left.
        if (block_bytes_ - end_ < std::max(block_bytes_ / 4, limit + 1 - avail) && !next_block(oldest_held))
            return Status::error;
        if (!read_more() && failed_) return Status::error;
    }
}

}  // namespace korval
