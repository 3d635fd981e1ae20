/*
 * Fills the patterns of texts:: with a run's facts and counts, and returns finished strings.
 * Nothing is written to a file here: the caller adds the results to its errors, differences, log
 * and history files. The head of a side file and the execution report open alike, with the FINESS,
 * a title, the run date with the batch number, the period and a blank. Batch number and period are
 * both taken from the input's header text.
 */
#include "private/report.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "generator/report.h"
#include "private/texts.h"

namespace korvalp {

namespace {

using korval::format_text;

// A count of zero adds nothing, so the report names only what occurred.
void append_if_counted(std::string& out, std::string_view pattern, std::int64_t n) {
    if (n != 0) out += format_text(pattern, {n});
}

std::string period_line(std::string_view header_text) {
    const auto p = period(header_text);
    return format_text(texts::kPeriodLine, {p[0], p[1], p[2], p[3], p[4], p[5]});
}

}  // namespace

std::string error_line_207(std::string_view finess, std::int64_t record, std::string_view text) {
    return korval::hide_number_and_end(format_text(texts::kErrorLine207, {finess, record, text}));
}

std::string error_line_format(std::string_view finess, std::int64_t record, bool version_89) {
    return korval::hide_number_and_end(format_text(version_89 ? texts::kErrorLine209 : texts::kErrorLine211, {finess, record}));
}

std::string date_time_text(const std::tm& t) {
    std::array<char, 40> buf{};
    // std::tm counts months from 0 and years from 1900: tm_mon 0 and tm_year 124 give 01 and 2024.
    std::snprintf(buf.data(), buf.size(), "%02d/%02d/%04d %02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min);
    return std::string(buf.data());
}

std::string head_text(bool errors, std::string_view finess, const std::tm& run_time, std::string_view header_text) {
    std::string out = format_text(texts::kFiness, {finess});
    out += format_text(errors ? texts::kErrorsTitle : texts::kDifferencesTitle, {texts::kVersion, texts::kTimbeVersion});
    // The view points into a temporary string, which lives until the end of this statement, so it
    // must not be kept in a variable.
    out += format_text(texts::kDateLine, {std::string_view(date_time_text(run_time)), batch_number(header_text)});
    out += period_line(header_text);
    out += texts::kBlank;
    return out;
}

std::string report_text(const ReportFacts& f, const RunTotals& t) {
        std::string out = format_text(texts::kFiness, {f.finess});
    out += format_text(texts::kReportTitle, {texts::kVersion});
    out += format_text(texts::kDateLine, {std::string_view(date_time_text(f.run_time)), batch_number(f.header_text)});
    out += period_line(f.header_text);
    out += texts::kBlank;
    out += format_text(texts::kReportRead, {t.records, f.rss_path});
    append_if_counted(out, texts::kReportRejected, t.rejected);
    append_if_counted(out, texts::kReport109, t.formats[0]);
    append_if_counted(out, texts::kReport110, t.formats[1]);
    append_if_counted(out, texts::kReport111, t.formats[2]);
    append_if_counted(out, texts::kReport112, t.formats[3]);
    out += format_text(texts::kReportRsaWritten, {std::int64_t{t.counters.rsa_written}, f.rsa_path, f.classif_label});
    out += texts::kBlank;
    out += format_text(texts::kReportDialysis, {t.dialysis_total});
    // Counts of 0, 0, 3, 0 give a sum of 3 and so the analysis; four zeros give the ungrouped text
    // instead.
    if (t.formats[0] + t.formats[1] + t.formats[2] + t.formats[3] > 0) {
        // The analysis as every generator writes it, in percent of the records read.
        korval::Counters c = t.counters;
        // The 64-bit record count is capped at 2147483647 before it is narrowed, so that it cannot
        // wrap to a negative divisor.
        c.records_read = static_cast<std::int32_t>(std::min<std::int64_t>(t.records, INT32_MAX));
        korval::append_analysis(out, c);
    } else {
        korval::append_ungrouped(out, f.rss_path, t.counters);
    }
    return out;
}

// The caller must have set t.records first, as the run does just before the report.
std::string history_line(const ReportFacts& f, const RunTotals& t) {
    const auto p = period(f.header_text);
    return format_text(texts::kHistoryLine, {f.rss_path, batch_number(f.header_text), p[0], p[1], p[2], p[3], p[4],
                                             p[5], t.records, std::int64_t{t.counters.rsa_written}, std::int64_t{t.counters.ghm_to_cm90}});
}

}  // namespace korvalp
