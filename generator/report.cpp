/*
 * Turns counters and texts into the error lines and the execution report by expanding printf-like
 * patterns. format_text() walks a pattern, read_conversion() parses what follows a '%', and
 * append_conversion() picks the writer from the letter and the argument's type; all three writers
 * end in append_padded(). Error lines then pass through hide_number_and_end(), while report_text()
 * adds its lines in report order and closes with one of two forms of the analysis. Nothing is kept
 * between calls, and the counters are only read.
 */
#include "generator/report.h"

#include <array>
#include <charconv>
#include <cmath>

#include "generator/texts.h"

namespace korval {

namespace {

// A conversion of a pattern: width and precision (-1 when absent) and its
// letter.
struct Conversion {
    int width = -1;
    int precision = -1;
    // Stays '\0' when the pattern ends inside a conversion; append_conversion() then writes
    // nothing.
    char letter = '\0';
};

// Reads a run of digits at `i`; -1 when there is none. Widths in the patterns
// are one or two digits; longer runs saturate rather than overflow.
int read_digits(std::string_view pattern, std::size_t& i) {
    int value = -1;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        // The first digit replaces the -1, so "0" gives 0 and stays distinct from no digits at
        // all; "12" goes -1, 1, 12.
        value = (value < 0 ? 0 : value) * 10 + (pattern[i] - '0');
        // Capping inside the loop keeps the next product at 10009 or less, while `i` still moves
        // past the whole run: "12345" gives 1000.
        if (value > 1000) value = 1000;
        ++i;
    }
    return value;
}

// Parses the conversion after a '%' at `i`, leaving `i` after it.
Conversion read_conversion(std::string_view pattern, std::size_t& i) {
    Conversion c;
    c.width = read_digits(pattern, i);
    if (i < pattern.size() && pattern[i] == '.') {
        ++i;
        c.precision = read_digits(pattern, i);
        // A lone point means precision 0, as in printf: "%.f" shows no decimals and "%.s" an empty
        // text. Left at -1, it would count as absent and give 6 decimals or the whole text.
        if (c.precision < 0) c.precision = 0;
    }
    while (i < pattern.size() && pattern[i] == 'l') ++i;
    if (i < pattern.size()) c.letter = pattern[i++];
    return c;
}

// Appends `text` right-aligned in `width` blanks.
void append_padded(std::string& out, std::string_view text, int width) {
    // The sign is tested before the cast, since an absent width of -1 would become a huge unsigned
    // number. A width is a minimum: "abc" in width 5 gets two blanks, and a longer text is never
    // cut.
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        out.append(static_cast<std::size_t>(width) - text.size(), ' ');
    out.append(text);
}

void append_integer(std::string& out, std::int64_t value, int width) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot fail
    // and its error code is not tested.
    std::array<char, 24> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    append_padded(out, std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())), width);
}

void append_fixed(std::string& out, double value, int width, int precision) {
    if (!std::isfinite(value)) value = 0.0;  // the counters give no other case
    // The largest double has 309 digits before the point, so with sign and point there is still
    // room for 89 decimals.
    std::array<char, 400> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed,
                                 precision < 0 ? 6 : precision);
    // A precision too large for the buffer makes to_chars fail; the conversion then writes
    // nothing, not even its padding.
    if (r.ec != std::errc{}) return;
    append_padded(out, std::string_view(buf.data(), static_cast<std::size_t>(r.ptr - buf.data())), width);
}

void append_text(std::string& out, std::string_view text, const Conversion& c) {
    // The cut comes before the padding: "%5.2s" of "abc" gives three blanks and "ab".
    if (c.precision >= 0) text = text.substr(0, static_cast<std::size_t>(c.precision));
    append_padded(out, text, c.width);
}

// Appends one conversion of `arg`; nothing when the kinds differ.
void append_conversion(std::string& out, const Conversion& c, const FormatArg& arg) {
    switch (c.letter) {
    case 'd':
        if (const auto* v = std::get_if<std::int64_t>(&arg)) append_integer(out, *v, c.width);
        break;
    case 'f':
        if (const auto* v = std::get_if<double>(&arg)) append_fixed(out, *v, c.width, c.precision);
        break;
    case 's':
        if (const auto* v = std::get_if<std::string_view>(&arg)) append_text(out, *v, c);
        break;
    default:
        break;
    }
}

}  // namespace

// Writes the hidden RSA number over positions 13 to 22 of an error line and
// ends it.
std::string hide_number_and_end(std::string line) {
    constexpr std::size_t kAt = 12;
    // The padding must come first: replace() throws when the line is shorter than its start
    // position, and a line ending inside the range would not be masked in place.
    if (line.size() < kAt + texts::kHiddenNumber.size()) line.resize(kAt + texts::kHiddenNumber.size(), ' ');
    line.replace(kAt, texts::kHiddenNumber.size(), texts::kHiddenNumber);
    line += '\n';
    return line;
}

namespace {

// identical × 100 / read, as the report shows it; 0 when nothing was read.
double percent_of(std::int32_t part, std::int32_t whole) {
    // The product is taken in double: 25,000,000 × 100 would overflow 32 bits. 1 of 8 gives 12.5.
    return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

}  // namespace

void append_analysis(std::string& out, const Counters& c) {
    out += format_text(texts::kAnalysisTitle, {});
    out += texts::kReportBlank;
    out += format_text(texts::kAnalysisIdentical,
                       {std::int64_t{c.identical_rums}, percent_of(c.identical_rums, c.records_read),
                        std::int64_t{c.identical_stays}});
    out += format_text(texts::kAnalysisCm90, {std::int64_t{c.cm90_rums},
                                              percent_of(c.cm90_rums, c.records_read),
                                              std::int64_t{c.cm90_stays}});
    // The only line of the analysis left out at zero; the others show their 0.
    if (c.inconsistent_rums != 0)
        out += format_text(texts::kAnalysisInconsistent,
                           {std::int64_t{c.inconsistent_rums}, std::int64_t{c.inconsistent_stays}});
    // Texts added without format_text() are copied as they stand, so a "%%" in them would show as
    // two signs.
    out += texts::kAnalysisTableTitle;
    out += texts::kAnalysisRule;
    out += texts::kAnalysisHeader;
    out += texts::kAnalysisRule;
    out += format_text(texts::kAnalysisGhmDifferent, {std::int64_t{c.ghm_different}});
    out += format_text(texts::kAnalysisGhmToCm90, {std::int64_t{c.ghm_to_cm90}});
    out += format_text(texts::kAnalysisCm90ToGhm, {std::int64_t{c.cm90_to_ghm}});
    out += format_text(texts::kAnalysisCm90Different, {std::int64_t{c.cm90_group_different}});
    // No counter feeds this line; it is a constant text.
    out += texts::kAnalysisCm90Identical;
    out += format_text(texts::kAnalysisReturnCode, {std::int64_t{c.return_code_different}});
    out += texts::kAnalysisRule;
}

void append_ungrouped(std::string& out, std::string_view rss_path, const Counters& c) {
    out += format_text(texts::kUngroupedFile, {rss_path});
    // append_analysis() prints this counter and the next under other patterns, so a change in how
    // they are counted alters both forms.
    out += format_text(texts::kUngroupedWithoutError, {std::int64_t{c.ghm_different}});
    out += format_text(texts::kUngroupedInError, {std::int64_t{c.ghm_to_cm90}});
}

namespace {

// Appends the line of a format counter when it is not 0.
void append_if_counted(std::string& out, std::string_view pattern, std::int32_t count) {
    if (count != 0) out += format_text(pattern, {std::int64_t{count}});
}

}  // namespace

std::string format_text(std::string_view pattern, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    const FormatArg* next = args.begin();
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char ch = pattern[i++];
        if (ch != '%') {
            out += ch;
            continue;
        }
        // Tested before read_conversion(), so "%%" uses up no argument.
        if (i < pattern.size() && pattern[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        const Conversion c = read_conversion(pattern, i);
        // The conversion is already parsed here, so it vanishes from the output and the text after
        // it is still copied.
        if (next == args.end()) continue;
        // The argument is used up even when its kind differs, which keeps the later ones aligned:
        // "%d/%s" with the texts "a" and "b" gives "/b".
        append_conversion(out, c, *next++);
    }
    return out;
}

std::string error_line_209(std::int32_t record, std::string_view text) {
    // The mask goes over the expanded line, so whatever the pattern or its values put at positions
    // 13 to 22 is overwritten.
    return hide_number_and_end(format_text(texts::kErrorLine209, {std::int64_t{record}, text}));
}

std::string error_line_211(std::int32_t record, std::int32_t rum_count) {
    return stay_error_line(texts::kErrorLine211, record, rum_count);
}

std::string stay_error_line(std::string_view pattern, std::int32_t record, std::int32_t rum_count) {
    return hide_number_and_end(format_text(pattern, {std::int64_t{record}, std::int64_t{rum_count}}));
}

std::string report_text(const ReportFacts& f, const Counters& c) {
    std::string out;
    out += format_text(texts::kReportFiness, {f.finess});
    out += format_text(texts::kReportTitle, {f.version});
    out += texts::kReportBlank;
    out += format_text(texts::kReportRead, {std::int64_t{c.records_read}, f.rss_path});
    append_if_counted(out, texts::kReportRejected, c.rejected);
    append_if_counted(out, texts::kReportCcamUngrouped, c.ccam_ungrouped);
    append_if_counted(out, texts::kReportCdamUngrouped, c.cdam_ungrouped);
    // Only the order of the two lines depends on the shape; either one is still left out when its
    // counter is 0.
    if (f.shape.cdam_before_ccam) {
        append_if_counted(out, texts::kReportCdamGrouped, c.cdam_grouped);
        append_if_counted(out, texts::kReportCcamGrouped, c.ccam_grouped);
    } else {
        append_if_counted(out, texts::kReportCcamGrouped, c.ccam_grouped);
        append_if_counted(out, texts::kReportCdamGrouped, c.cdam_grouped);
    }
    // Written even when no RSA was, unlike the format lines above.
    out += format_text(texts::kReportRsaWritten,
                       {std::int64_t{c.rsa_written}, f.rsa_path, f.classif_version});
    out += texts::kReportBlank;
    if (f.shape.dialysis_line) out += format_text(texts::kReportDialysis, {std::int64_t{c.dialysis_total}});
    // The sum is taken in 64 bits: two counters near the top of their range
    // must not wrap to a negative total and hide the analysis.
    if (std::int64_t{c.ccam_grouped} + std::int64_t{c.cdam_grouped} > 0)
        append_analysis(out, c);
    else
        append_ungrouped(out, f.rss_path, c);
    return out;
}

}  // namespace korval
