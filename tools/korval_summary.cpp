/*
 * Turns the log of a run and the return codes of its stays into a readable summary. Two tallies
 * meet in show_codes: count_error_lines builds a RejectedLines from log lines, and StayCounts::add
 * files stays one at a time by return code. The keys count_error_lines makes, "211" or "209 " and
 * a text, are taken apart again by show_codes and matched by error_line_meaning, so the three must
 * agree on that form. Counting and aligning work on the Windows-1252 bytes, one per character;
 * utf8_of converts text for display.
 */
#include "tools/korval_summary.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <regex>

#include "engine/codes.h"
#include "generator/texts.h"

namespace tools {

namespace {

// One line of a count table: "  CODE  COUNT  meaning".
void show_count(std::ostream& out, std::string_view code, long count, int width, std::string_view meaning) {
    char number[32];
    std::snprintf(number, sizeof number, "%*ld", width, count);
    out << "  " << code << "  " << number << "  " << meaning << "\n";
}

// With a largest count of 1250 the width is 4, so a count of 7 is padded with three spaces.
int count_width(long largest) { return static_cast<int>(std::to_string(largest).size()); }

std::string code_text(std::int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", static_cast<int>(code));
    return text;
}

void show_code_counts(std::ostream& out, const std::map<CodeCount, long>& counts) {
    std::vector<std::pair<CodeCount, long>> rows(counts.begin(), counts.end());
    // The map gives its rows by kind, then code. The stable sort puts the largest counts first and
    // keeps that order among equal ones.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    long largest = 0;
    for (const auto& [key, n] : rows) largest = std::max(largest, n);
    for (const auto& [key, n] : rows) {
        const std::string meaning =
            std::string(vq9::kind_name(key.kind)) + ": " + std::string(vq9::code_meaning(key.kind, key.code));
        show_count(out, code_text(key.code), n, count_width(largest), meaning);
    }
}

long total(const std::map<CodeCount, long>& counts) {
    long n = 0;
    for (const auto& [key, count] : counts) n += count;
    return n;
}

}  // namespace

std::string utf8_of(std::string_view bytes) {
    // Indexed by the byte less 0x80. Bytes outside 0x80 to 0x9F already equal their code point and
    // skip the table.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        const char32_t cp = c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Two bytes reach up to U+07FF: 0xB0 stays U+00B0 and gives C2 B0, 0x8C becomes U+0152
            // and gives C5 92.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes for the rest of the table: 0x80 becomes U+20AC and gives E2 82 AC.
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        // Without a newline substr takes the whole rest and the loop ends. "a\n\nb" gives "a", ""
        // and "b"; a final newline adds no empty line, and a "\r" stays in its line.
        lines.emplace_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

void StayCounts::add(const grp_result& res) noexcept {
    ++grouped;
    std::int32_t rc = 0;
    // strnlen stops at the size of the field, so a return code that fills it without a closing
    // zero is not read past its end.
    const char* end = res.return_code + strnlen(res.return_code, sizeof res.return_code);
    // Text that does not start with a number leaves rc at 0, and add_code then files nothing; the
    // stay still counts in grouped.
    std::from_chars(res.return_code, end, rc);
    add_code(rc, vq9::CodeListsView{res.rum_errors, res.tree_codes, res.general_codes});
}

void StayCounts::add(const vq9::GroupOutcome& result) noexcept {
    ++grouped;
    add_code(result.return_code, vq9::CodeListsView{result.rum_errors, result.tree_codes, result.general_codes});
}

void StayCounts::add_code(std::int32_t rc, const vq9::CodeListsView& lists) noexcept {
    if (rc <= 0) return;
    const CodeCount key{vq9::return_code_kind(rc, lists), rc};
    try {
        // A code met for the first time is inserted with 0, then incremented. That insertion may
        // need memory, hence the catch in a noexcept method.
        ++(rc < vq9::kFirstWarning ? in_error : with_warning)[key];
    } catch (const std::bad_alloc&) {
        // A count lost to a lack of memory only makes the summary shorter.
    }
}

std::string_view error_line_meaning(std::string_view key) {
    if (key == "211")
        return "a stay holding a RUM whose format does not conform (engine code 059): all its RUMs rejected";
    // The 209 keys are recognised by their ending, since the text follows "209 ". A text unknown
    // here gets an empty meaning.
    if (key.ends_with(korval::texts::kWrongVersionOrLength))
        return "a record of another format version than 011 and 012, or shorter than 80 characters";
    if (key.ends_with(korval::texts::kTooManyRums)) return "a stay of more than 25 RUMs, left out";
    if (key.ends_with(korval::texts::kNoStorage)) return "out of memory";
    return "";
}

RejectedLines count_error_lines(const std::vector<std::string>& lines) {
    RejectedLines r;
    static const std::regex rums(R"(RSS de (\d+) RUMs)");
    for (const std::string& line : lines) {
        // An error line has nine spaces, then its number in columns 10 to 12. The size test keeps
        // the substr below on three full characters.
        if (line.size() < 12 || line.compare(0, 9, "         ") != 0) continue;
        const std::string number = line.substr(9, 3);
        if (number == "211") {
            ++r.by_text["211"];
            std::smatch m;
            // One 211 line rejects a whole stay, so it adds the stay's RUMs: "RSS de 3 RUMs" adds
            // 3 records but one line in by_text.
            if (std::regex_search(line, m, rums)) r.records += std::atol(m[1].str().c_str());
        } else if (number == "209") {
            const std::size_t colon = line.rfind(" : ");
            std::string text = colon == std::string::npos ? std::string() : line.substr(colon + 3);
            while (!text.empty() && text.back() == ' ') text.pop_back();
            ++r.by_text["209 " + text];
            // A stay left out for its length is listed in by_text but adds nothing to the rejected
            // records.
            if (text != korval::texts::kTooManyRums) ++r.records;
        }
    }
    return r;
}

std::vector<std::string> aligned_report(const std::vector<std::string>& report) {
    // The lookahead leaves the blank after a number unconsumed, so that it can start the next
    // match.
    static const std::regex count(R"((^|[ \t])( *)(\d+)(?=[ \t]|$))");
    std::size_t width = 6;
    const auto for_each_count = [&](const std::string& line, auto&& f) {
        for (std::sregex_iterator it(line.begin(), line.end(), count), end; it != end; ++it) {
            const std::size_t spaces = (*it)[2].length();
            // The blank taken by group 1 may belong to the padding, so it counts towards the six.
            // Shorter numbers, such as a lone "12" in a sentence, are passed over.
            const std::size_t digits = (*it)[3].length();
            // A count written six wide fills at least six characters.
            if (spaces + digits + (*it)[1].length() >= 6 && spaces + digits >= 5) f(*it, spaces, digits);
        }
    };
    // The first line is the FINESS and the title.
    for (std::size_t i = 1; i < report.size(); ++i)
        for_each_count(report[i], [&](const std::smatch&, std::size_t, std::size_t digits) {
            width = std::max(width, digits);
        });
    if (width == 6) return report;
    std::vector<std::string> out{report.empty() ? std::string() : report.front()};
    for (std::size_t i = 1; i < report.size(); ++i) {
        const std::string& line = report[i];
        std::string widened;
        std::size_t from = 0;
        for_each_count(line, [&](const std::smatch& m, std::size_t spaces, std::size_t digits) {
            const std::size_t field = std::max<std::size_t>(6, digits);
            // Blanks beyond the six-wide field are kept as they are. With width 7, six spaces and
            // "12" have 2 extra, so 2 + 5 spaces are written before "12".
            const std::size_t extra = spaces + digits > field ? spaces + digits - field : 0;
            const std::size_t at = static_cast<std::size_t>(m.position(2));
            widened += line.substr(from, at - from);
            widened += std::string(extra + (width - digits), ' ') + m[3].str();
            from = at + spaces + digits;
        });
        widened += line.substr(from);
        out.push_back(std::move(widened));
    }
    return out;
}

void show_codes(std::ostream& out, const RejectedLines& rejected, const StayCounts& stays) {
    out << "\nRejected: " << rejected.records << " record" << (rejected.records == 1 ? "" : "s");
    if (rejected.by_text.empty()) {
        out << ".\n";
    } else {
        out << ", by the error lines of the log:\n";
        long largest = 0;
        for (const auto& [key, n] : rejected.by_text) largest = std::max(largest, n);
        for (const auto& [key, n] : rejected.by_text) {
            // Keys longer than "209 " carry a log text, shown in quotes after the meaning.
            const std::string text = key.size() > 4 ? " \"" + utf8_of(key.substr(4)) + "\"" : "";
            show_count(out, key.substr(0, 3), n, count_width(largest),
                       std::string(error_line_meaning(key)) + text);
        }
    }
    // The erase below works on a copy, so the caller's counts keep code 059.
    std::map<CodeCount, long> in_error = stays.in_error;
    // Stays of code 059 are the stays of the 211 lines: they have no RSA.
    in_error.erase(CodeCount{vq9::CodeKind::rum, 59});
    const long errors = total(in_error);
    out << "Stays grouped in error (return code 001 to 058, an RSA in CMD 90): " << errors << "\n";
    show_code_counts(out, in_error);
    const long warnings = total(stays.with_warning);
    out << "Stays grouped with a warning (return code 060 and above): " << warnings << "\n";
    show_code_counts(out, stays.with_warning);
}


}  // namespace tools
