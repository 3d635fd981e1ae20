/*
 * Cuts a file into stays by reading it in blocks, assembling lines from the blocks and gathering
 * consecutive RUMs with the same RSS number. StayReader::next drives this: read_line fetches a
 * line and refills the buffer when it is used up, prefix_length and rum_problem judge the line,
 * and rss_number decides where a stay ends. That end shows only once the next stay's first RUM has
 * been read, so this RUM waits in `ahead_` for the following call. Call next until it returns
 * something other than a stay.
 */
#include "tools/vqgroup/rss_input.h"

#include <algorithm>
#include <cstring>

namespace vqgroup {

namespace {

// A first line shorter than this, trailing blanks apart, is the header line
// of a private-sector file when it has no record form.
constexpr std::size_t kHeaderBelow = 65;

constexpr std::size_t kFormPos = 9;  // positions 10 to 12
constexpr std::size_t kFormLen = 3;

// A line under 12 characters gives an empty view, which matches no form.
std::string_view form_of(std::string_view line) {
    return line.size() >= kFormPos + kFormLen ? line.substr(kFormPos, kFormLen) : std::string_view{};
}

std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Where char is signed, a byte above 127 would be negative and pass for a control
        // character; the cast prevents that. A tab is shown as \x09.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// A first line of 64 characters plus trailing blanks is a header, one of 65 is not. A short line
// with a record form is not taken as a header, so next can report it as a faulty RUM.
bool is_header(std::string_view line) {
    const std::size_t end = line.find_last_not_of(' ');
    const std::size_t trimmed = end == std::string_view::npos ? 0 : end + 1;
    return trimmed < kHeaderBelow && !prefix_length(line).has_value();
}

}  // namespace

std::optional<std::size_t> prefix_length(std::string_view line) {
    const std::string_view form = form_of(line);
    if (form == "011" || form == "012" || form == "007" || form == "008") return 0;
    // After a prefix of 12 the RUM's own version stands at positions 22 to 24 of the line, which
    // is why rum_problem looks again once the prefix is off.
    if (form == "107" || form == "108") return 12;
    if (form == "109" || form == "110" || form == "111" || form == "112") return 15;
    return std::nullopt;
}

std::string_view rss_number(std::string_view rum) {
    // The view points into `rum` and must not outlive it. A text of 15 characters gives 3, one of
    // 12 or fewer gives none.
    return rum.size() > 12 ? rum.substr(12, std::min<std::size_t>(7, rum.size() - 12)) : std::string_view{};
}

std::optional<std::string> rum_problem(std::string_view rum) {
    const std::string_view version = form_of(rum);
    if (version != "011" && version != "012" && version != "007" && version != "008")
        return "the RUM text has the format version \"" + shown(version) +
               "\" at positions 10 to 12, none of 007, 008, 011 and 012";
    if (rum.size() < kMinimumRumLength)
        return "the RUM text has " + std::to_string(rum.size()) + " characters, " +
               std::to_string(kMinimumRumLength) + " at least are needed";
    return std::nullopt;
}

bool looks_binary(std::string_view head) {
    std::size_t control = 0;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0) return true;
        if ((u < 32 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 127) ++control;
    }
    // In a block of 65536 bytes 655 control characters still pass (65500) and 656 do not (65600).
    // An empty file gives 0 > 0 and counts as text.
    return control * 100 > head.size();
}

// Overwrites the whole buffer, so it may be called only when its content is used up. A short read
// means end or failure, and `eof_` then stops further reads.
bool StayReader::refill() {
    if (eof_) return false;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    pos_ = 0;
    if (end_ < buffer_.size()) eof_ = true;
    bytes_read_ += end_;
    return end_ > 0;
}

StayReader::Line StayReader::read_line(std::string& line) {
    line.clear();
    bool any = false;
    while (true) {
        if (pos_ == end_) {
            if (!refill()) {
                // A read that fails after delivering some bytes is noticed here, on the next
                // refill; the part line gathered from them is given up.
                if (std::ferror(file_)) return Line::error;
                break;
            }
        }
        any = true;
        const char* from = buffer_.data() + pos_;
        const void* nl = std::memchr(from, '\n', end_ - pos_);
        if (nl == nullptr) {
            // The line goes on in the next block, so its first part is kept before the buffer is
            // overwritten.
            line.append(from, end_ - pos_);
            pos_ = end_;
            continue;
        }
        const auto n = static_cast<std::size_t>(static_cast<const char*>(nl) - from);
        line.append(from, n);
        pos_ += n + 1;
        // Done on the assembled line, so a CR that ended one block is removed even when its LF
        // opened the next.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++line_number_;
        return Line::line;
    }
    if (!any || line.empty()) return Line::end;
    if (line.back() == '\r') line.pop_back();
    ++line_number_;
    return Line::line;  // a last line without a line end
}

StayReader::Next StayReader::next(InputStay& stay, std::vector<Problem>& problems) {
    stay.rums.clear();
    if (!started_) {
        started_ = true;
        // The first block is loaded here so that it can be tested before a line is taken from it;
        // `pos_` stays 0, so read_line starts at its first byte.
        if (!refill() && std::ferror(file_)) return Next::read_error;
        if (looks_binary(std::string_view(buffer_.data(), end_))) return Next::binary;
    }
    if (ahead_) {
        stay.rums.push_back(std::move(*ahead_));
        ahead_.reset();
    }
    while (true) {
        const Line r = read_line(line_);
        if (r == Line::error) return Next::read_error;
        if (r == Line::end) return stay.rums.empty() ? Next::end : Next::stay;
        if (line_number_ == 1 && is_header(line_)) {
            had_header_ = true;
            continue;
        }
        std::optional<std::string> why;
        const std::optional<std::size_t> prefix = prefix_length(line_);
        if (const std::size_t nul = line_.find('\0'); nul != std::string::npos)
            why = "it holds a NUL byte at position " + std::to_string(nul + 1);
        else if (!prefix)
            why = line_.size() < kFormPos + kFormLen
                      ? "it has " + std::to_string(line_.size()) + " characters, too short for a RUM"
                      : "positions 10 to 12 hold \"" + shown(form_of(line_)) + "\", which is no record form";
        InputRum rum;
        if (!why) {
            // A line may be shorter than its prefix: 13 characters of form "109" all go to the
            // prefix, the text is empty and rum_problem rejects it.
            rum.prefix = line_.substr(0, std::min(*prefix, line_.size()));
            rum.text = line_.size() > *prefix ? line_.substr(*prefix) : std::string();
            why = rum_problem(rum.text);
        }
        // A stay missing one of its RUMs must not be grouped, so those gathered go too. The
        // message is built before the clear because it names their count and RSS number.
        if (why) {
            std::string message = "not a RUM: " + *why;
            if (!stay.rums.empty())
                message += "; " +
                           (stay.rums.size() == 1 ? std::string("the RUM") : "the " + std::to_string(stay.rums.size()) + " RUMs") +
                           " of RSS " + std::string(rss_number(stay.rums.front().text)) + " before it " +
                           (stay.rums.size() == 1 ? "is" : "are") + " dropped with it";
            problems.push_back(Problem{line_number_, std::move(message)});
            stay.rums.clear();
            continue;
        }
        rum.line = line_number_;
        // Just neighbours are compared: a number that returns after another one starts a new stay.
        if (!stay.rums.empty() && rss_number(rum.text) != rss_number(stay.rums.front().text)) {
            ahead_ = std::move(rum);
            return Next::stay;
        }
        stay.rums.push_back(std::move(rum));
    }
}

}  // namespace vqgroup
