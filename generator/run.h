// One run of the stay-summary generator: the whole RSS file cut into stays,
// each stay grouped by the built-in engine and written out as its RSA record,
// its sequence-number line and its differences line, the log with its error
// lines and the execution report at the end.
//
// The exported entries (through run_entry.cpp) and the korval command-line
// tool call run_korval() with the port of their own engine object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "generator/engine_port.h"
#include "generator/report.h"
#include "generator/run_types.h"

namespace korval {

// Results of a run, as the entry returns them.
inline constexpr std::int32_t kResultDone = 0;          // whole file, nothing to report
inline constexpr std::int32_t kResultFileError = 2;     // a file, a table or a write failed
inline constexpr std::int32_t kResultTooManyUnits = 3;  // the unit file has over 2000 lines
inline constexpr std::int32_t kResultBadFirstRecord = 4;
inline constexpr std::int32_t kResultNoStorage = 5;
inline constexpr std::int32_t kResultStayTooLong = 6;   // whole file; a stay had over 25 RUMs
inline constexpr std::int32_t kResultRejected = 7;      // whole file; records rejected or engine errors

// The paths of a run, as the entry receives them. The empty unit path means
// that there is no unit file.
struct RunPaths {
    std::string rss;
    std::string rsa;
    std::string table_dir;
    std::string units;
    std::string sequence;
    std::string log;
    std::string differences;
};

// How far a run has come, for the progress callback.
struct Progress {
    std::int64_t records_read = 0;
    std::uint64_t bytes_read = 0;  // of the RSS file
    std::int32_t rsa_written = 0;
};

// Called now and then while the file is read (every kProgressInterval
// records) and once when the whole file has been read.
using ProgressCallback = std::function<void(const Progress&)>;
inline constexpr std::int64_t kProgressInterval = 1 << 14;

struct StayInputs;
struct StayLines;
struct LineForm;

// Receives bytes for the log; false when they could not be written.
using LogWriter = std::function<bool(std::string_view)>;

// What a generator of another version does otherwise than the current one,
// as the run's parameters: its record forms and line limits, a step that
// prepares the file to read, where a missing table is said, the error line of
// a stay refused by its format, its RSA writer and the shape of its report.
struct RunVariant {
    // The first read takes at most first_read_limit characters (a first line
    // that reaches it is refused), every later one later_read_limit.
    std::size_t first_read_limit = 0;
    std::size_t later_read_limit = 0;
    // Classifies a line as read, where it lies (see records.h,
    // classify_line()).
    std::int16_t (*classify_line)(std::string_view line, LineForm& form, Counters& counters) = nullptr;
    // True when a RUM text may join a stay.
    bool (*is_acceptable)(std::string_view rum_text) = nullptr;
    // Run after the log is created, before the input is opened: gives the
    // path of the file to read in place of the input, or nothing when there
    // is none to read (the run then ends as for an input that cannot be
    // opened). Empty: the input is read.
    std::function<std::optional<std::string>(const std::string& rss_path, const LogWriter& log)> prepare_input;
    // The message of a table missing at the start, and whether it goes to the
    // standard output stream instead of the log.
    std::string_view table_not_found;
    bool table_not_found_on_stdout = false;
    // The error line of a stay refused by its format: a %ld for its last
    // record, a %d for its RUM count.
    std::string_view stay_error_line;
    // Whether the stays' dialysis acts are added up for the report.
    bool counts_dialysis = true;
    // Whether each RUM's unit is looked up in the unit table, which writes
    // or blanks the unit type code of a version-9 text; a generator without
    // units passes its RUM texts to the engine unchanged (in other formats
    // those positions hold other fields).
    bool looks_up_units = true;
    // Builds the lines of a grouped stay (see rsa.h, write_stay()).
    void (*write_stay)(const StayInputs& in, Counters& counters, StayLines& out) = nullptr;
    // Gives the lines that write_stay built the RSA number the stay has in
    // the run (see rsa.h, renumber_stay()), so that a run on several
    // engines can build the lines of several stays at once; null: the run
    // groups on one engine.
    void (*renumber_stay)(StayLines& lines, std::int32_t rsa_number) = nullptr;
    ReportShape report;
};

// The current generator's parameters.
const RunVariant& current_run_variant();

struct RunSettings {
    Config config = Config::current;
    // The version the report shows: "991" in the first configuration, the
    // caller's text in the second.
    std::string version_text = "991";
    ProgressCallback progress;  // may be empty
    // Another generator's parameters; null for the current generator's.
    const RunVariant* variant = nullptr;
};

// Runs the generator. Returns one of the results above. Never throws: a lack
// of storage anywhere ends the run with kResultNoStorage after its error line.
// Every file it opens is closed before it returns, on every path; the engine
// keeps its tables in memory for the next run, which checks them against the
// files on disk at its start.
std::int32_t run_korval(const RunPaths& paths, const RunSettings& settings, EnginePort& engine);

// The same run on several engines at once, one worker thread each (with a
// single engine, no thread): one reading thread cuts the file into stays in
// input order, the workers group them and build their lines, and the
// calling thread writes every output in input order, a fixed window of
// stays in flight. Every
// output and the result are those of the run on one engine, failures
// included: the first failure in input order ends the run, and nothing
// after it is written. The engines outlive the call; none is used by two
// workers.
std::int32_t run_korval(const RunPaths& paths, const RunSettings& settings, std::span<EnginePort* const> engines);

}  // namespace korval
