// The texts of a korvalp run that are not RSA records: error lines, the heads
// of the errors and differences files, the execution report and the history
// line. Each function gives the bytes to write (Windows-1252).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "generator/run_types.h"
#include "private/input.h"

namespace korvalp {

// Error line 207 of record `record` with one of kWrongVersionOrLength,
// kTooManyRums or kNoStorage, with its line end.
std::string error_line_207(std::string_view finess, std::int64_t record, std::string_view text);
// Error line "Format de RUM non conforme": 211 for a libvq9 stay, 209 for a
// libvq89 stay, with its line end.
std::string error_line_format(std::string_view finess, std::int64_t record, bool version_89);

// "DD/MM/YYYY HH:MM" of a local time.
std::string date_time_text(const std::tm& t);

// The five texts that begin the errors file (`errors`) or the differences file.
std::string head_text(bool errors, std::string_view finess, const std::tm& run_time, std::string_view header_text);

// What the report shows.
struct RunTotals {
    std::int64_t records = 0;  // record_number
    std::int64_t rejected = 0;
    FormatCounts formats{};
    std::int64_t dialysis_total = 0;
    // The RSA count and the comparison counts, as every generator keeps them.
    korval::Counters counters;
};

struct ReportFacts {
    std::string_view finess;
    std::string_view rss_path;
    std::string_view rsa_path;
    std::string_view classif_label;
    std::string_view header_text;
    const std::tm& run_time;
};

std::string report_text(const ReportFacts& facts, const RunTotals& totals);
std::string history_line(const ReportFacts& facts, const RunTotals& totals);

}  // namespace korvalp
