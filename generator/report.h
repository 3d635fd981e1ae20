// The log lines of a run: the error lines of rejected records and stays, and
// the execution report written when the whole input was read. Every function
// returns the bytes to write (Windows-1252); writing them is the run's job.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "generator/run_types.h"

namespace korval {

// One value for a conversion of format_text().
using FormatArg = std::variant<std::int64_t, double, std::string_view>;

// Expands `pattern` with `args`, in order: %s takes a text, %d and %ld a
// number, %f a floating-point number, each with an optional width (blanks on
// the left) and precision (%.Ns cuts a text to N characters, %.Nf gives N
// decimals, 6 by default); %% is one "%". Numbers are written without locale,
// so the report reads the same whatever the host set. A conversion without its
// argument, or of another kind, writes nothing; texts of any length are
// copied whole, so paths are never cut.
std::string format_text(std::string_view pattern, std::initializer_list<FormatArg> args);

// Error line 209 of record `record` (counted from 1) with one of the texts of
// kWrongVersionOrLength, kTooManyRums and kNoStorage, with its line end.
std::string error_line_209(std::int32_t record, std::string_view text);

// Error line 211 of a stay whose last record is `record`, with its RUM count,
// with its line end.
std::string error_line_211(std::int32_t record, std::int32_t rum_count);
// The same line from another generator's `pattern` (a %ld for the record and
// a %d for the RUM count), positions 13 to 22 likewise hidden.
std::string stay_error_line(std::string_view pattern, std::int32_t record, std::int32_t rum_count);

// How a generator's report differs from the current one's.
struct ReportShape {
    // The grouped format lines, CdAM before CCAM (version 7.9).
    bool cdam_before_ccam = false;
    // The line of dialysis acts after the RSA line.
    bool dialysis_line = true;
};

// Writes the hidden RSA number ("XXXXXXXXXX") over positions 13 to 22 of an
// error line, padding a shorter line with blanks, and ends it.
std::string hide_number_and_end(std::string line);

// The conformity analysis of a report, with percentages of
// counters.records_read, as every generator writes it for a file with
// grouped records.
void append_analysis(std::string& out, const Counters& counters);
// Its short form for a file without grouped records.
void append_ungrouped(std::string& out, std::string_view rss_path, const Counters& counters);

// What the report shows besides the counters.
struct ReportFacts {
    std::string_view finess;           // the FINESS of the file
    std::string_view version;          // "991", or the version text of the second configuration
    std::string_view rss_path;         // as given to the run
    std::string_view rsa_path;         // as given to the run
    std::string_view classif_version;  // the tables' version, empty when no stay reached them
    ReportShape shape{};
};

// The execution report, from its first line (FINESS and title on one line) to
// its last.
std::string report_text(const ReportFacts& facts, const Counters& counters);

}  // namespace korval
