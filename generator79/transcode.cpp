#include "generator79/transcode.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/files.h"
#include "common/fixed_field.h"
#include "engine/rum_layout.h"
#include "generator/outputs.h"
#include "generator/report.h"
#include "generator79/correspondence.h"
#include "generator79/texts79.h"

namespace korvalquenta79 {

namespace {

using common::field;
using common::leading_number;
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
    const std::string_view form = field(line, kForm);
    if (form == "008") return kPrefixUngrouped;
    if (form == "108") return kPrefixShort;
    if (form == "110") return kPrefixLong;
    return -1;
}

// Reads the pieces of a file: up to kTranscodeReadLimit bytes each, the
// line end kept, so that the pieces written one after the other give back
// the file byte for byte.
class PieceReader {
public:
    explicit PieceReader(std::FILE* f) : file_(f), buffer_(1 << 16) {}

    enum class Status { piece, end, error };

    Status next(std::string& piece) {
        piece.clear();
        while (piece.size() < kTranscodeReadLimit) {
            if (pos_ == end_ && !refill()) return failed_ ? Status::error : piece.empty() ? Status::end : Status::piece;
            const std::size_t room = std::min(end_ - pos_, kTranscodeReadLimit - piece.size());
            const char* start = buffer_.data() + pos_;
            const void* nl = std::memchr(start, '\n', room);
            const std::size_t n = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : room;
            piece.append(start, n);
            pos_ += n;
            if (nl != nullptr) break;
        }
        return Status::piece;
    }

private:
    bool refill() {
        pos_ = 0;
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
        if (end_ == 0 && std::ferror(file_) != 0) failed_ = true;
        return end_ > 0;
    }

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

// The content of a piece: without its line end ("\n" or "\r\n").
std::size_t content_length(std::string_view piece) {
    std::size_t n = piece.size();
    if (n > 0 && piece[n - 1] == '\n') {
        --n;
        if (n > 0 && piece[n - 1] == '\r') --n;
    }
    return n;
}

// Writes the copy in large blocks, checking every write.
class CopyWriter {
public:
    explicit CopyWriter(std::FILE* f) : file_(f) { pending_.reserve(kBlock); }
    [[nodiscard]] bool add(std::string_view bytes) {
        pending_.append(bytes);
        return pending_.size() < kBlock || flush();
    }
    [[nodiscard]] bool flush() {
        if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size()) return false;
        pending_.clear();
        return true;
    }

private:
    static constexpr std::size_t kBlock = 1 << 18;
    std::FILE* file_;
    std::string pending_;
};

std::string counter_line(std::string_view pattern, std::int32_t value) {
    return format_text(pattern, {std::int64_t{value}});
}

}  // namespace

void transcode_line(std::string& line, std::int32_t line_number, TranscodeCounters& counters,
                    std::string& log_lines) {
    const int prefix = prefix_of(line);
    if (prefix < 0) return;
    counters.lines_concerned = common::add_capped(counters.lines_concerned, 1);
    const std::string_view text = std::string_view(line).substr(std::min<std::size_t>(prefix, line.size()));
    const vq9::RumCounts counts{.da = leading_number(field(text, kRum.da_count)),
                                .dad = leading_number(field(text, kRum.dad_count)),
                                .acts = leading_number(field(text, kRum.act_count))};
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
            line.replace(at, kCodeWidth - 1, found.code.substr(0, kCodeWidth - 1));
        }
    }
}

TranscodeStatus transcode_file(const std::string& input, const std::string& copy, const std::string& err_path,
                               const LogSink& log, TranscodeCounters& counters) {
    counters = TranscodeCounters{};
    common::UniqueFile in = common::open_file(input, "rb");
    if (!in) {
        (void)log(format_text(texts::kInputNotOpened, {std::string_view(input)}));
        return TranscodeStatus::input_not_opened;
    }
    common::UniqueFile out = common::open_file(copy, "wb");
    if (!out) {
        (void)log(format_text(texts::kCopyNotCreated, {std::string_view(copy)}));
        return TranscodeStatus::copy_not_created;
    }
    common::UniqueFile err = common::open_file(err_path, "wb");
    if (!err) {
        korval::tell_stdout(texts::kErrFileNotCreated);
        return TranscodeStatus::err_not_created;
    }
    if (!log(texts::kTranscodeRule) || !log(texts::kTranscodeTitle)) return TranscodeStatus::write_failed;

    PieceReader reader(in.get());
    CopyWriter writer(out.get());
    std::string piece;
    std::string line;
    std::string withdrawals;
    while (true) {
        const PieceReader::Status s = reader.next(piece);
        if (s == PieceReader::Status::error) return TranscodeStatus::read_failed;
        if (s == PieceReader::Status::end) break;
        counters.lines_read = common::add_capped(counters.lines_read, 1);
        const std::size_t n = content_length(piece);
        line.assign(piece, 0, n);
        transcode_line(line, counters.lines_read, counters, withdrawals);
        if (!writer.add(line) || !writer.add(std::string_view(piece).substr(n))) return TranscodeStatus::write_failed;
        if (!withdrawals.empty()) {
            if (!log(withdrawals)) return TranscodeStatus::write_failed;
            withdrawals.clear();
        }
    }
    if (!writer.flush() || !common::close_checked(out)) return TranscodeStatus::write_failed;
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
