#include "generator/records.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/rum.h"

namespace korval {

using common::field;

namespace {

// The accepted layout of a format version ("011", "012"), null for another:
// each code is compared at its known width, which needs no call.
const vq9::TextLayout* accepted_layout(std::string_view version) {
    constexpr std::size_t kWidth = rum_fields::kVersion.len;
    static_assert(std::all_of(kAcceptedFormats.begin(), kAcceptedFormats.end(),
                              [](const vq9::TextLayout* l) { return l->code.size() == kWidth; }));
    if (version.size() != kWidth) return nullptr;
    for (const vq9::TextLayout* l : kAcceptedFormats)
        if (std::memcmp(l->code.data(), version.data(), kWidth) == 0) return l;
    return nullptr;
}

// The format version of the RUM text a line of the given form holds:
// "0" and the last two characters of a grouped form ("111" holds "011").
std::array<char, 3> text_version_of_form(std::string_view form) {
    return {form[0] == rss_line::kGroupedMark ? '0' : form[0], form[1], form[2]};
}

}  // namespace

LineReader::LineReader(std::FILE* file, std::size_t buffer_size)
    : file_(file), buffer_(std::max<std::size_t>(buffer_size, 2)) {}

// Removes the CR of every CR LF pair of the block in place, so that the pair
// reads as one line end. A CR at the very end of a block was held back by
// refill() until the next block shows what follows it.
void LineReader::drop_crlf_pairs() {
    char* const data = buffer_.data();
    const char* cr = static_cast<const char*>(std::memchr(data, '\r', end_));
    if (cr == nullptr) return;
    std::size_t read = static_cast<std::size_t>(cr - data);
    std::size_t write = read;
    while (read < end_) {
        const char c = data[read];
        if (c == '\r' && read + 1 < end_ && data[read + 1] == '\n') {
            ++read;  // the pair keeps only its LF
            continue;
        }
        data[write++] = c;
        ++read;
    }
    end_ = write;
}

bool LineReader::read_more() {
    const std::size_t want = buffer_.size() - end_;
    const int fd = fileno(file_);
    if (fd < 0) {  // a stream without a descriptor
        const std::size_t got = std::fread(buffer_.data() + end_, 1, want, file_);
        bytes_read_ += got;
        end_ += got;
        if (got < want) (std::ferror(file_) != 0 ? failed_ : eof_) = true;
        return got > 0;
    }
    // A read from a pipe or a terminal may wait for its writer: what the run
    // holds goes out first, so that it never waits with the input.
    if (before_wait_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) before_wait_();
    }
    ssize_t got = 0;
    do {
        got = ::read(fd, buffer_.data() + end_, want);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        (got < 0 ? failed_ : eof_) = true;
        return false;
    }
    bytes_read_ += static_cast<std::uint64_t>(got);
    end_ += static_cast<std::size_t>(got);
    return true;
}

// Fills the buffer with the next bytes of the file; false when nothing is
// left. A read gives what the file has ready (a pipe may give a few bytes);
// a CR at the end of what was read waits for the next read to show whether
// an LF follows it.
bool LineReader::refill() {
    pos_ = 0;
    end_ = 0;
    if (held_cr_) {
        buffer_[end_++] = '\r';
        held_cr_ = false;
    }
    while (!eof_ && !failed_ && read_more()) {
        if (buffer_[end_ - 1] != '\r') break;
        if (end_ > 1) {
            held_cr_ = true;
            --end_;
            break;
        }
        // Only the CR so far: read on.
    }
    drop_crlf_pairs();
    return end_ > 0;
}

LineReader::Status LineReader::read(std::string& line, std::size_t limit, std::size_t& taken) {
    taken = 0;
    // The usual case: the whole line and its end are in the buffer. The line
    // is copied once, up to its first NUL if it holds one.
    if (pos_ < end_) {
        const char* start = buffer_.data() + pos_;
        const std::size_t room = std::min(end_ - pos_, limit);
        if (const void* nl = std::memchr(start, '\n', room); nl != nullptr) {
            const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
            const void* nul = std::memchr(start, '\0', n);
            line.clear();  // and append: assign would check for a source inside the string
            line.append(start, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : n);
            pos_ += n + 1;
            taken = n + 1;
            return Status::line;
        }
    }
    line.clear();
    bool any = false;
    while (taken < limit) {
        if (pos_ == end_ && !refill()) {
            if (failed_) return Status::error;
            break;
        }
        const char* start = buffer_.data() + pos_;
        const std::size_t room = std::min(end_ - pos_, limit - taken);
        const void* nl = std::memchr(start, '\n', room);
        any = true;
        if (nl != nullptr) {
            const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
            line.append(start, n);
            pos_ += n + 1;
            taken += n + 1;
            break;
        }
        line.append(start, room);
        pos_ += room;
        taken += room;
    }
    if (!any) return Status::end;
    if (const std::size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    return Status::line;
}

namespace {

// The RUM text layout of a line, by its form; null for a form not accepted.
const vq9::TextLayout* layout_of_line(std::string_view line) {
    const std::string_view form = field(line, rss_line::kForm);
    if (form.size() != rss_line::kForm.len || (form[0] != '0' && form[0] != rss_line::kGroupedMark)) return nullptr;
    const std::array<char, 3> version = text_version_of_form(form);
    return accepted_layout(std::string_view(version.data(), version.size()));
}

// The length a line of that layout must have: a grouped line is its grouping
// prefix, then the RUM text.
std::int64_t expected_length(std::string_view line, const vq9::TextLayout& layout, std::size_t prefix) {
    const std::string_view text = prefix < line.size() ? line.substr(prefix) : std::string_view{};
    // The counts are read as the engine reads them, each within its own
    // two-character field: at most 99 each, so the length cannot overflow.
    return static_cast<std::int64_t>(prefix) + vq9::length_from_counts(layout, vq9::read_counts(layout, text));
}

}  // namespace

std::int64_t expected_line_length(std::string_view line) {
    const vq9::TextLayout* layout = layout_of_line(line);
    if (layout == nullptr) return -1;
    const bool grouped = line[rss_line::kForm.pos] == rss_line::kGroupedMark;
    return expected_length(line, *layout, grouped ? kReadGroupingWidth : 0);
}

namespace {

// The two accepted formats, each classified with its layout known at
// compile time: its count fields and widths are constants of the code.
static_assert(kAcceptedFormats.size() == 2 && kAcceptedFormats[0] == &vq9::kText011 &&
              kAcceptedFormats[1] == &vq9::kText012);
static_assert(vq9::kText011.code[0] == '0' && vq9::kText012.code[0] == '0' &&
              vq9::kText011.code[1] == vq9::kText012.code[1]);

// classify_line() for a line whose form holds format version L; flattened,
// so that the counts are read at the layout's constant places.
template <const vq9::TextLayout& L>
[[gnu::flatten]] std::int16_t classify_as(std::string_view line, bool grouped, LineForm& form, Counters& counters) {
    constexpr bool ccam = L.acts == vq9::ActKind::ccam;
    const std::size_t prefix = grouped ? kReadGroupingWidth : 0;
    const std::string_view text = prefix < line.size() ? line.substr(prefix) : std::string_view{};
    // The counts are read as the engine reads them, each within its own
    // two-character field: at most 99 each, so the length cannot overflow.
    // Six digits, as nearly every line has, are read at once.
    static_assert(L.dad_count.pos == L.da_count.pos + 2 && L.act_count.pos == L.dad_count.pos + 2);
    vq9::RumCounts counts;
    const bool holds_counts = text.size() >= L.act_count.pos + L.act_count.len;
    const char* const c = holds_counts ? text.data() + L.da_count.pos : nullptr;
    if (holds_counts && common::all_digits_at<6>(c)) {
        const auto number = [c](std::size_t i) { return (c[i] - '0') * 10 + (c[i + 1] - '0'); };
        counts = vq9::RumCounts{number(0), number(2), number(4)};
    } else {
        counts = vq9::read_counts(L, text);
    }
    const std::int64_t expected = static_cast<std::int64_t>(prefix) + vq9::length_from_counts(L, counts);
    if (static_cast<std::int64_t>(line.size()) != expected) {
        form.format_code = kFormatBadLength;
    } else {
        form.format_code = ccam ? kFormatCcam : kFormatCdam;
        std::int32_t& counter = grouped ? (ccam ? counters.ccam_grouped : counters.cdam_grouped)
                                        : (ccam ? counters.ccam_ungrouped : counters.cdam_ungrouped);
        ++counter;
    }
    if (grouped) {
        // A grouped line is at least 12 characters long (its form is at 10
        // to 12); a prefix cut short is padded with blanks.
        form.prefix = std::min(kReadGroupingWidth, line.size());
        if (form.prefix == kReadGroupingWidth) std::memcpy(form.read_grouping.data(), line.data(), kReadGroupingWidth);
        else std::memcpy(form.read_grouping.data(), line.data(), form.prefix);
    }
    return form.format_code;
}

}  // namespace

std::int16_t classify_line(std::string_view line, LineForm& form, Counters& counters) {
    form.format_code = kFormatUnknown;
    form.prefix = 0;
    form.read_grouping.fill(' ');

    // The form: "0" or the grouped mark, then the last two characters of an
    // accepted format version.
    const std::string_view f = field(line, rss_line::kForm);
    if (f.size() != rss_line::kForm.len || (f[0] != '0' && f[0] != rss_line::kGroupedMark)) return form.format_code;
    const bool grouped = f[0] == rss_line::kGroupedMark;
    if (f[1] != vq9::kText011.code[1]) return form.format_code;
    if (f[2] == vq9::kText011.code[2]) return classify_as<vq9::kText011>(line, grouped, form, counters);
    if (f[2] == vq9::kText012.code[2]) return classify_as<vq9::kText012>(line, grouped, form, counters);
    return form.format_code;
}

std::int16_t classify(StayRum& rum, Counters& counters) {
    LineForm form;
    classify_line(rum.text, form, counters);
    rum.unit_index = -1;
    rum.type_replaced = false;
    rum.format_code = form.format_code;
    rum.read_grouping.assign(form.read_grouping.data(), form.read_grouping.size());
    rum.text.erase(0, form.prefix);
    return rum.format_code;
}

bool is_acceptable(std::string_view rum_text) {
    // The version of every text this long is in it; the accepted versions
    // differ in their last character only (see classify_line()).
    static_assert(kMinimumRumLength >= rum_fields::kVersion.pos + rum_fields::kVersion.len);
    if (rum_text.size() < kMinimumRumLength) return false;
    const char* const v = rum_text.data() + rum_fields::kVersion.pos;
    return v[0] == vq9::kText011.code[0] && v[1] == vq9::kText011.code[1] &&
           (v[2] == vq9::kText011.code[2] || v[2] == vq9::kText012.code[2]);
}

void take_finess(std::string& finess, std::string_view rum_text) {
    if (finess == kNoFiness) finess.assign(field(rum_text, rum_fields::kFiness));
}

}  // namespace korval
