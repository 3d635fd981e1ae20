#include "generator79/transcode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "common/fixed_field.h"
#include "engine/rum.h"
#include "engine/rum_layout.h"
#include "generator/outputs.h"
#include "generator/report.h"
#include "generator79/correspondence.h"
#include "generator79/texts79.h"

namespace korvalquenta79 {

namespace {

using common::field;
using korval::format_text;

// The RUM text with CCAM acts that every concerned line carries after its
// prefix: its fields, counts and act zones.
constexpr const vq9::TextLayout& kRum = vq9::kText008;

// The form at positions 10 to 12 of a line, and the prefix before the RUM
// text of each form concerned.
constexpr common::Field kForm{9, 3};
constexpr std::size_t kPrefixUngrouped = 0;
constexpr std::size_t kPrefixShort = 12;
constexpr std::size_t kPrefixLong = 15;

// The prefix length of a concerned line, or -1 for a line of another form.
int prefix_of(std::string_view line) {
    if (line.size() < kForm.pos + kForm.len) return -1;
    const char* const form = line.data() + kForm.pos;
    if (form[1] == '0' && form[2] == '8') {
        if (form[0] == '0') return kPrefixUngrouped;  // "008"
        if (form[0] == '1') return kPrefixShort;      // "108"
    } else if (form[0] == '1' && form[1] == '1' && form[2] == '0') {
        return kPrefixLong;  // "110"
    }
    return -1;
}

// The content of a piece: without its line end ("\n" or "\r\n").
std::size_t content_length(std::string_view piece) {
    std::size_t n = piece.size();
    if (n > 0 && piece[n - 1] == '\n') {
        --n;
        if (n > 0 && piece[n - 1] == '\r') --n;
    }
    return n;
}

// A file descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor; false when the close reported an error.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads the file in large blocks and gives its pieces in place: up to
// kTranscodeReadLimit bytes each, the line end kept, so that the pieces
// written one after the other give back the file byte for byte. A piece is
// changed where it lies and the block goes to the copy whole, by plain
// write calls: the copy holds exactly the bytes counted in copied(), which
// is where a failed copy is cut.
class BlockCopier {
public:
    BlockCopier(int in, int out) : in_(in), out_(out), buffer_(kBlock) {}

    enum class Status { piece, end, read_failed, write_failed };

    // The next piece, writable until the next call.
    Status next(char*& piece, std::size_t& size) {
        const void* nl = line_end_from(pos_);
        // A whole piece needs kTranscodeReadLimit bytes or a line end in
        // what is left of the block; otherwise the block is written up to
        // here and refilled after the bytes it keeps.
        if (nl == nullptr && end_ - pos_ < kTranscodeReadLimit && !eof_) {
            if (const Status s = refill(); s != Status::piece) return s;
            nl = line_end_from(pos_);
        }
        if (pos_ == end_) return flush() ? Status::end : Status::write_failed;
        const std::size_t room = std::min(end_ - pos_, kTranscodeReadLimit);
        size = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - (buffer_.data() + pos_)) + 1 : room;
        piece = buffer_.data() + pos_;
        pos_ += size;
        return Status::piece;
    }

    // A block of this size stays in the processor's cache between its read,
    // its transcoding and its write to the copy.
    static constexpr std::size_t kBlock = 256 * 1024;

    // The bytes of the copy written so far.
    std::uint64_t copied() const { return copied_; }

private:
    // The line end within the next piece's reach from `at`, or null.
    const void* line_end_from(std::size_t at) const {
        return std::memchr(buffer_.data() + at, '\n', std::min(end_ - at, kTranscodeReadLimit));
    }
    // Writes what was handed out of the block.
    bool flush() {
        while (written_ < pos_) {
            const ssize_t n = ::write(out_, buffer_.data() + written_, pos_ - written_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            written_ += static_cast<std::size_t>(n);
            copied_ += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    Status refill() {
        if (!flush()) return Status::write_failed;
        const std::size_t kept = end_ - pos_;
        std::memmove(buffer_.data(), buffer_.data() + pos_, kept);
        pos_ = 0;
        written_ = 0;
        end_ = kept;
        while (end_ < buffer_.size() && !eof_) {
            const ssize_t got = ::read(in_, buffer_.data() + end_, buffer_.size() - end_);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return Status::read_failed;
            if (got == 0) eof_ = true;
            end_ += static_cast<std::size_t>(got);
        }
        return Status::piece;
    }

    int in_;
    int out_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;      // start of the next piece
    std::size_t written_ = 0;  // bytes of the block already in the copy
    std::size_t end_ = 0;
    bool eof_ = false;
    std::uint64_t copied_ = 0;
};

// Opens the copy for writing over an older one in place, without emptying it
// first: the older copy's pages and blocks then take the new bytes, where
// emptying would free them (waiting for those still being written to disk)
// and the writes allocate them again. The copy is cut to the bytes written
// when it is done or has failed, so that nothing of the older one is left
// after them.
Descriptor open_copy(const std::string& path) {
    return Descriptor(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
}

// Reserves at once the blocks of a copy of the input's size, which the file
// system would otherwise allocate page by page as the copy is written. Only a
// hint: the copy's size stays that of what is written, and a refusal (a full
// disk, a file system without it, an input that is no regular file) changes
// nothing, the writes still saying whether the copy is whole.
void reserve_room_for_copy(int in, int out) {
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
    (void)fallocate(out, FALLOC_FL_KEEP_SIZE, 0, st.st_size);
}

std::string counter_line(std::string_view pattern, std::int32_t value) {
    return format_text(pattern, {std::int64_t{value}});
}

}  // namespace

void transcode_line(std::string& line, std::int32_t line_number, TranscodeCounters& counters,
                    std::string& log_lines) {
    transcode_line(std::span<char>(line.data(), line.size()), line_number, counters, log_lines);
}

void transcode_line(std::span<char> line, std::int32_t line_number, TranscodeCounters& counters,
                    std::string& log_lines) {
    const std::string_view view(line.data(), line.size());
    const int prefix = prefix_of(view);
    if (prefix < 0) return;
    counters.lines_concerned = common::add_capped(counters.lines_concerned, 1);
    const std::string_view text = view.substr(std::min<std::size_t>(prefix, line.size()));
    const vq9::RumCounts counts = vq9::read_counts(kRum, text);
    counters.acts_handled = common::add_capped(counters.acts_handled, counts.acts);
    const std::size_t first_act = static_cast<std::size_t>(prefix) + static_cast<std::size_t>(vq9::act_zone_start(kRum, counts));
    for (std::int32_t i = 0; i < counts.acts; ++i) {
        const std::size_t at = first_act + static_cast<std::size_t>(i) * kRum.act_zone + kRum.act_code.pos;
        if (at + kCodeWidth > line.size()) break;  // the zones the counts promise end here
        const std::string_view code(line.data() + at, kCodeWidth);
        const CodeLookup found = look_up_code(code);
        if (found.fate == CodeFate::withdrawn) {
            counters.acts_withdrawn = common::add_capped(counters.acts_withdrawn, 1);
            log_lines += format_text(texts::kWithdrawnAct, {std::int64_t{line_number}, field(text, kRum.rss),
                                                            field(text, kRum.unit), code});
        } else if (found.fate == CodeFate::replaced) {
            counters.acts_replaced = common::add_capped(counters.acts_replaced, 1);
            std::memcpy(line.data() + at, found.code.data(), kCodeWidth - 1);
        }
    }
}

namespace {

// The transcoding once input and copy are open: the error file, the log's
// head, every piece copied, each changed where it lies. `copied` gives the
// bytes written to the copy, whatever the result.
TranscodeStatus write_copy(int in, int out, const std::string& err_path, const LogSink& log,
                           TranscodeCounters& counters, std::uint64_t& copied) {
    copied = 0;
    common::UniqueFile err = common::open_file(err_path, "wb");
    if (!err) {
        korval::tell_stdout(texts::kErrFileNotCreated);
        return TranscodeStatus::err_not_created;
    }
    if (!log(texts::kTranscodeRule) || !log(texts::kTranscodeTitle)) return TranscodeStatus::write_failed;

    BlockCopier copier(in, out);
    std::string withdrawals;
    while (true) {
        char* piece = nullptr;
        std::size_t size = 0;
        const BlockCopier::Status s = copier.next(piece, size);
        copied = copier.copied();
        if (s == BlockCopier::Status::read_failed) return TranscodeStatus::read_failed;
        if (s == BlockCopier::Status::write_failed) return TranscodeStatus::write_failed;
        if (s == BlockCopier::Status::end) return TranscodeStatus::done;
        counters.lines_read = common::add_capped(counters.lines_read, 1);
        transcode_line(std::span<char>(piece, content_length(std::string_view(piece, size))), counters.lines_read,
                       counters, withdrawals);
        if (!withdrawals.empty()) {
            if (!log(withdrawals)) return TranscodeStatus::write_failed;
            withdrawals.clear();
        }
    }
}

}  // namespace

TranscodeStatus transcode_file(const std::string& input, const std::string& copy, const std::string& err_path,
                               const LogSink& log, TranscodeCounters& counters) {
    counters = TranscodeCounters{};
    Descriptor in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        (void)log(format_text(texts::kInputNotOpened, {std::string_view(input)}));
        return TranscodeStatus::input_not_opened;
    }
    Descriptor out = open_copy(copy);
    if (!out) {
        (void)log(format_text(texts::kCopyNotCreated, {std::string_view(copy)}));
        return TranscodeStatus::copy_not_created;
    }
    reserve_room_for_copy(in.get(), out.get());
    std::uint64_t copied = 0;
    const TranscodeStatus status = write_copy(in.get(), out.get(), err_path, log, counters, copied);
    // Whatever happened, the copy ends where its writing stopped: a failed
    // one holds a part of this transcoding and nothing of an older copy.
    const bool cut = ftruncate(out.get(), static_cast<off_t>(copied)) == 0;
    const bool closed = out.close();
    if (status != TranscodeStatus::done) return status;
    if (!cut || !closed) return TranscodeStatus::write_failed;

    std::string summary(texts::kTranscodeDone);
    summary += counter_line(texts::kLinesConcerned, counters.lines_concerned);
    if (counters.lines_concerned != 0) {
        summary += counter_line(texts::kActsHandled, counters.acts_handled);
        summary += counter_line(texts::kActsReplaced, counters.acts_replaced);
        summary += counter_line(texts::kActsWithdrawn, counters.acts_withdrawn);
    }
    if (!log(summary)) return TranscodeStatus::write_failed;
    return TranscodeStatus::done;
}

}  // namespace korvalquenta79
