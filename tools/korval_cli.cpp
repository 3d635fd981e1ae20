// korval: runs the stay-summary generator on an RSS file from the command
// line. It runs the same code as the korvalquenta library's entry, in this
// process, so that it can show how far it has come on a long file and count
// the stays by their codes; the result is the entry's result code.
//
// Unlike the library entry, the command never loses a good result: the run
// writes into temporary files beside the outputs, which replace the old
// outputs only when the run has read the whole file (results 0, 6 and 7).
// A run cut short leaves the old outputs as they were, and its log under a
// name of its own so that the failure can be read.
//
// Built with KORVAL_TOOL_79 it is korval79, the same command for the version
// 7.9 generator of korvalquenta79: no unit file and no configuration, the
// version 8.9 engine built in, the input transcoded into its copy first.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/code_catalogue.h"
#include "generator/built_in_engine.h"
#include "generator/engine_port.h"
#include "generator/run.h"
#include "generator/texts.h"
#ifdef KORVAL_TOOL_79
#include "generator79/engine79.h"
#include "generator79/run79.h"
#include "generator79/texts79.h"
#include "generator79/transcode.h"
#else
#include "engine/module_engine.h"
#include "generator/entry_run.h"
#endif
#include "tools/command_line.h"
#include "tools/korval_summary.h"
#include "tools/output_files.h"
#include "tools/replacing_file.h"
#include "tools/table_check.h"

namespace {

namespace fs = std::filesystem;
using tools::read_tail;
using tools::same_file;
using tools::split_lines;
using tools::tagged;
using tools::StayCounts;
using tools::aligned_report;
using tools::count_error_lines;
using tools::show_codes;
using tools::utf8_of;

#ifdef KORVAL_TOOL_79
constexpr bool kTool79 = true;
constexpr const char* kProgram = "korval79";
#else
constexpr bool kTool79 = false;
constexpr const char* kProgram = "korval";
#endif

constexpr std::string_view kExitStatuses =
    "  0   the whole file was processed; nothing rejected, no stay in error\n"
    "  2   a file could not be opened, read or written, the transcoding failed,\n"
    "      or the tables are missing or damaged\n"
#ifndef KORVAL_TOOL_79
    "  3   the unit file has more than 2000 lines\n"
#endif
    "  4   the first line is too long or of no known form\n"
    "  5   out of memory\n"
    "  6   the whole file was processed; a stay with more than 25 RUMs was left out\n"
    "  7   the whole file was processed; records were rejected or stays are in error\n";

// More threads than that would only share the same cores.
constexpr unsigned kMostJobs = 256;

struct Options {
    std::string rss;
    std::string tables;
    std::string units;
    std::string output_dir = ".";
    std::string rsa, sequence, log, differences;
    std::string config = "991";
    std::string version_text = "992";
    bool no_table_check = false;
    bool utf8_log = false;
    bool quiet = false;
    bool no_progress = false;
    unsigned jobs = 0;  // 0: the cores available
};

// Sets up the command line of korval.
void describe(CLI::App& app, Options& o) {
    if (kTool79)
        app.description(
            "Transcodes the old CCAM act codes of RSS_FILE into its copy RSS_FILE.recod\n"
            "(beside it; the empty file transcod.err is created in the current folder),\n"
            "groups every stay of the copy with the version 8.9 classification tables of\n"
            "DIR and writes its anonymous stay summaries (RSA) of version 7.9, as the\n"
            "korvalquenta79 library does. The outputs are replaced only by a run that\n"
            "reads the whole file (exit status 0, 6 or 7); otherwise the old ones stay as\n"
            "they were and the log of the failed run is kept as NAME.failed.log.");
    else
        app.description(
            "Groups every stay of RSS_FILE with the classification tables of DIR and\n"
            "writes its anonymous stay summaries (RSA), as the korvalquenta library does.\n"
            "The outputs are replaced only by a run that reads the whole file (exit\n"
            "status 0, 6 or 7); otherwise the old ones stay as they were and the log of\n"
            "the failed run is kept as NAME.failed.log.");
    tools::follow_convention(app, kExitStatuses);
    app.add_option("RSS_FILE", o.rss, "the RSS file, one RUM per line (\"\\n\" or \"\\r\\n\")")
        ->required()
        ->type_name("")
        ->check(tools::existing_file());
    app.add_option("-t,--tables", o.tables,
                   "directory of the classification tables (arbredec.tab, diag10cr.tab,\n"
                   "actecara.tab, ghsinfo.tab, ccamcara.tab and, when there is one,\n"
                   "codegeog.tab); checked before the run")
        ->required()
        ->type_name("DIR")
        ->check(tools::existing_folder());
    if (!kTool79)
        app.add_option("-u,--units", o.units,
                   "medical-unit file (default: none, every unit type code is then\n"
                   "blanked before grouping)")
        ->type_name("FILE")
        ->check(tools::existing_file());
    app.add_option("-o,--output-dir", o.output_dir,
                   "folder of the four outputs, named after RSS_FILE without its\n"
                   "extension: NAME.rsa, NAME.seq, NAME.log, NAME.diff (default: the\n"
                   "current folder; created when missing)")
        ->type_name("DIR")
        ->check(tools::output_folder());
    app.add_option("--rsa", o.rsa, "the RSA file, used as it is (default: NAME.rsa)")
        ->type_name("FILE")
        ->check(tools::output_file());
    app.add_option("--sequence", o.sequence, "the sequence-number file (default: NAME.seq)")
        ->type_name("FILE")
        ->check(tools::output_file());
    app.add_option("--log", o.log, "the log and its report, in Windows-1252 (default: NAME.log)")
        ->type_name("FILE")
        ->check(tools::output_file());
    app.add_option("--differences", o.differences, "the grouping differences (default: NAME.diff)")
        ->type_name("FILE")
        ->check(tools::output_file());
    if (!kTool79) {
        app.add_option("-c,--config", o.config,
                       "991 (default): the first configuration; 992: the second, generator\n"
                       "version \"992\" in the RSA records and its geographic code rules")
            ->type_name("991|992")
            ->check(CLI::IsMember({"991", "992"}).description(""));
        app.add_option("--version-text", o.version_text,
                       "version shown in the report of the 992 configuration (default: 992)")
            ->type_name("TEXT");
    }
    app.add_flag("--no-table-check", o.no_table_check,
                 "group even with tables the check before the run finds missing or damaged");
    app.add_flag("--utf8-log", o.utf8_log, "also write the log in UTF-8 beside it, as NAME.utf8.log");
    app.add_flag("-q,--quiet", o.quiet, "show nothing but errors");
    app.add_flag("--no-progress", o.no_progress, "no progress line (it is shown only on a terminal)");
    app.add_option("-j,--jobs", o.jobs,
                   "stays grouped on N threads at once; the outputs are those of one\n"
                   "thread (default: the cores available to the command)")
        ->type_name("N")
        ->check(CLI::Range(1u, kMostJobs).description(""));
}

// The default output path `name`.`extension` in the output folder.
std::string output_path(const Options& o, const std::string& given, const std::string& extension) {
    // A name given by its own option skips the output folder altogether. Otherwise, with the RSS
    // file in/march.rss, the folder out and the extension .rsa, the result is out/march.rsa.
    // stem() drops only the last extension, so march.v2.rss becomes march.v2.
    if (!given.empty()) return given;
    const std::string stem = fs::path(o.rss).stem().string();
    return (fs::path(o.output_dir) / (stem + extension)).string();
}

// Refuses outputs that would overwrite the input or one another, the names
// the log may take included: a failed run keeps its log as NAME.failed.log,
// --utf8-log writes NAME.utf8.log.
std::optional<std::string> check_outputs(const korval::RunPaths& p, bool utf8_log) {
    const std::string failed_log = tagged(p.log, "failed");
    const std::string utf8_copy = tagged(p.log, "utf8");
    std::vector<std::pair<const char*, const std::string*>> outputs = {{"RSA", &p.rsa},
                                                                       {"sequence", &p.sequence},
                                                                       {"log", &p.log},
                                                                       {"differences", &p.differences},
                                                                       {"failed-run log", &failed_log}};
    if (utf8_log) outputs.emplace_back("UTF-8 log", &utf8_copy);
    for (const auto& [name, path] : outputs) {
        if (same_file(*path, p.rss))
            return std::string("the ") + name + " file " + *path +
                   " is the input file; choose another name or --output-dir";
        if (!p.units.empty() && same_file(*path, p.units))
            return std::string("the ") + name + " file " + *path + " is the unit file";
        if (kTool79 && same_file(*path, p.rss + ".recod"))
            return std::string("the ") + name + " file " + *path +
                   " is the transcoded copy of the input; choose another name";
        std::error_code ec;
        if (fs::is_directory(*path, ec)) return std::string("the ") + name + " file " + *path + " is a folder";
    }
    for (std::size_t i = 0; i < std::size(outputs); ++i)
        for (std::size_t j = i + 1; j < std::size(outputs); ++j)
            if (same_file(*outputs[i].second, *outputs[j].second))
                return std::string("the ") + outputs[i].first + " and " + outputs[j].first +
                       " files are both " + *outputs[i].second;
    return std::nullopt;
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// A progress line on the standard error stream, redrawn at most five times
// a second: the share of the file read, the records per second and the time
// left at that rate.
class ProgressLine {
public:
    explicit ProgressLine(std::uintmax_t total_bytes)
        : total_(total_bytes), start_(std::chrono::steady_clock::now()) {}
    void show(const korval::Progress& p) {
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double share =
            total_ == 0 ? 1.0 : std::min(1.0, static_cast<double>(p.bytes_read) / static_cast<double>(total_));
        std::string rate = "-";
        std::string left = "-";
        if (elapsed > 0.05 && p.records_read > 0) {
            rate = std::to_string(static_cast<long long>(static_cast<double>(p.records_read) / elapsed));
            if (share > 0) left = clock_text(elapsed * (1.0 - share) / share);
        }
        std::fprintf(stderr, "\r%s: %5.1f%%  %lld records read, %d RSA written, %s records/s, %s left\033[K",
                     kProgram, 100.0 * share, static_cast<long long>(p.records_read), p.rsa_written, rate.c_str(),
                     left.c_str());
        std::fflush(stderr);
    }
    void clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    std::uintmax_t total_;
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Where the error lines of the log start: after the report of the CCAM
// transcoding that korval79 writes first (its withdrawn acts included), which
// is shown apart.
std::size_t error_lines_start(const std::string& log_text) {
    if (!kTool79) return 0;
    const std::size_t counted = log_text.find("Nombre d'enregistrements concern");
    if (counted == std::string::npos) return 0;
    std::size_t end = log_text.find('\n', counted);
    for (const char* more : {"Nb d'actes trait", "Nb d'actes transcod", "Nb d'actes supprim"})
        if (end != std::string::npos && log_text.compare(end + 1, std::strlen(more), more) == 0)
            end = log_text.find('\n', end + 1);
    const std::size_t after = end == std::string::npos ? log_text.size() : end + 1;
    std::cout << "CCAM transcoding:\n";
    for (const std::string& line : split_lines(std::string_view(log_text).substr(counted, after - counted)))
        std::cout << "  " << utf8_of(line) << "\n";
    std::cout << "\n";
    return after;
}

// Shows the report of a run that read the whole file, the error lines
// before it and the stays counted by their codes.
void show_summary(const std::string& log_text, const korval::RunPaths& p, const StayCounts& stays,
                  const std::string& utf8_log) {
    const std::size_t report = log_text.rfind("FINESS n\xB0 ");
    const std::size_t first_error = std::min(error_lines_start(log_text), report == std::string::npos ? 0 : report);
    const std::string_view errors =
        std::string_view(log_text).substr(first_error, report == std::string::npos ? 0 : report - first_error);
    const std::vector<std::string> error_lines = split_lines(errors);
    const std::vector<std::string> report_lines =
        aligned_report(split_lines(report == std::string::npos ? log_text : log_text.substr(report)));
    for (const std::string& line : report_lines) std::cout << utf8_of(line) << "\n";
    if (!error_lines.empty()) {
        std::cout << "\n" << error_lines.size() << " error line" << (error_lines.size() > 1 ? "s" : "")
                  << " in the log, first ones:\n";
        for (std::size_t i = 0; i < error_lines.size() && i < 5; ++i)
            std::cout << "  " << utf8_of(error_lines[i]) << "\n";
    }
    show_codes(std::cout, count_error_lines(error_lines), stays);
    std::cout << "\nOutputs:\n  RSA          " << p.rsa << "\n  sequence     " << p.sequence
              << "\n  differences  " << p.differences << "\n  log          " << p.log << "\n";
    if (utf8_log.empty())
        std::cout << "The log is in Windows-1252, as the generator writes it; --utf8-log writes a UTF-8 copy "
                     "beside it.\n";
    else
        std::cout << "The log is in Windows-1252, as the generator writes it; its UTF-8 copy is " << utf8_log
                  << ".\n";
}

// What a result means and what to do about it.
const char* meaning_of(std::int32_t result) {
    switch (result) {
    case korval::kResultDone:
        return "Every stay was grouped; no record was rejected.";
    case korval::kResultStayTooLong:
        return "A stay with more than 25 RUMs was left out; see the log.";
    case korval::kResultRejected:
        return "Some records were rejected or some stays were grouped in error; see the log.";
    case korval::kResultFileError:
        return "A file could not be opened, read or written, or a table is missing. Check the "
               "paths above, the table directory, and that the output folder is writable.";
    case korval::kResultTooManyUnits:
        return "The unit file has more than 2000 lines; shorten it.";
    case korval::kResultBadFirstRecord:
        return "The input is not an RSS file of a form this generator reads: its first line is "
               "too long or of no known form.";
    case korval::kResultNoStorage:
        return "The run ran out of memory.";
    default:
        return "Unexpected result.";
    }
}

// These results must stay the ones for which the generator reaches the end of the input: run shows
// the report for them, and prints an error for any other.
bool whole_file_read(std::int32_t r) {
    return r == korval::kResultDone || r == korval::kResultStayTooLong || r == korval::kResultRejected;
}

// The four outputs of a run, each written into its temporary file.
struct Outputs {
    tools::ReplacingFile rsa, sequence, log, differences;

    explicit Outputs(const korval::RunPaths& final_paths)
        : rsa(final_paths.rsa),
          sequence(final_paths.sequence),
          log(final_paths.log),
          differences(final_paths.differences) {}

    // The paths the run writes to.
    korval::RunPaths temporary(const korval::RunPaths& p) const {
        korval::RunPaths t = p;
        t.rsa = rsa.temporary().string();
        t.sequence = sequence.temporary().string();
        t.log = log.temporary().string();
        t.differences = differences.temporary().string();
        return t;
    }

    // The log names the files the run wrote; it shall name the final ones.
    // Paths appear only in the report and in the message that ends a run,
    // both at the end of the log, so only its last lines are read: the error
    // lines before them may run to megabytes.
    // A log written into a device or a pipe cannot be read back.
    // False when the log could not be rewritten: it then names the
    // temporary files, its contents otherwise whole.
    bool name_final_paths_in_log(const korval::RunPaths& final_paths) {
        if (log.in_place()) return true;
        std::vector<std::pair<std::string, std::string>> names;
        for (const auto& [file, final_path] :
             {std::pair{&rsa, &final_paths.rsa}, {&sequence, &final_paths.sequence},
              {&differences, &final_paths.differences}, {&log, &final_paths.log}})
            names.emplace_back(file->temporary().string(), *final_path);
        return tools::name_final_paths(log.temporary(), names);
    }
};

// Passes every call on to the engine's port, and counts each stay it
// groups by the code of its return code.
class CountingPort final : public korval::EnginePort {
public:
    CountingPort(korval::EnginePort& engine, StayCounts& counts) : engine_(engine), counts_(counts) {}
    bool use_tables(std::string_view table_dir) override { return engine_.use_tables(table_dir); }
    const korval::EngineOutput& group(std::span<const char* const> rums) override {
        const korval::EngineOutput& output = engine_.group(rums);
        if (output.grouping != nullptr) counts_.add(output.grouping->result);
        return output;
    }
    void release() noexcept override { engine_.release(); }

private:
    korval::EnginePort& engine_;
    StayCounts& counts_;
};

// The cores this process may run on (taskset, cgroups), at least 1.
unsigned cores_available() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp<unsigned>(CPU_COUNT(&set), 1u, kMostJobs);
    return 1;
}

// Adds the counts of one worker to those of the run.
void add_counts(StayCounts& to, const StayCounts& from) {
    to.grouped += from.grouped;
    for (const auto& [code, n] : from.in_error) to.in_error[code] += n;
    for (const auto& [code, n] : from.with_warning) to.with_warning[code] += n;
}

// The engines of a run, one per job, each with its port and the counts of
// the stays it groups. Their table sets share the bytes of the table files.
class Engines {
public:
#ifdef KORVAL_TOOL_79
    explicit Engines(unsigned jobs) : set_(jobs), counts_(jobs) {
        for (unsigned j = 0; j < jobs; ++j) add(j, set_.engine(j), set_.published(j));
    }
#else
    Engines(unsigned jobs, const vq9::BuildBehaviour& build) : counts_(jobs) {
        const auto files = std::make_shared<vq9::TableFileCache>();
        for (unsigned j = 0; j < jobs; ++j) {
            vq9::ModuleEngine& engine = engines_.emplace_back(build);
            engine.engine().tables().share_files(files);
            add(j, engine.engine(), engine.published());
        }
    }
#endif
    std::span<korval::EnginePort* const> ports() const { return ports_; }
    // The stays of every engine counted by their codes.
    StayCounts counts() const {
        StayCounts all;
        for (const StayCounts& c : counts_) add_counts(all, c);
        return all;
    }

private:
    void add(unsigned j, vq9::Engine& engine, const vq9::Published& published) {
        korval::BuiltInEngine& port = built_in_.emplace_back(engine, published);
        counting_.emplace_back(port, counts_[j]);
        ports_.push_back(&counting_.back());
    }

    // Deques: the objects point at each other and never move.
#ifdef KORVAL_TOOL_79
    korvalquenta79::EngineSet79 set_;
#else
    std::deque<vq9::ModuleEngine> engines_;
#endif
    std::deque<korval::BuiltInEngine> built_in_;
    std::vector<StayCounts> counts_;
    std::deque<CountingPort> counting_;
    std::vector<korval::EnginePort*> ports_;
};

int fail(const std::string& message) {
    std::cerr << kProgram << ": " << message << "\n";
    return korval::kResultFileError;
}

// Runs the generator of this tool on `paths` with an engine of its own,
// counting the stays by their codes.
std::int32_t run_generator(const korval::RunPaths& paths, const korval::RunSettings& settings, unsigned jobs,
                           StayCounts& stays) {
#ifdef KORVAL_TOOL_79
    const Engines engines(jobs != 0 ? jobs : cores_available());
    const korvalquenta79::Paths79 paths79{.rss = paths.rss,
                                          .rsa = paths.rsa,
                                          .table_dir = paths.table_dir,
                                          .sequence = paths.sequence,
                                          .log = paths.log,
                                          .differences = paths.differences};
    const std::int32_t result = korvalquenta79::run_korval79(paths79, engines.ports(), settings.progress);
    stays = engines.counts();
    return result;
#else
    const Engines engines(jobs != 0 ? jobs : cores_available(),
                          settings.config == korval::Config::second ? korvalquenta::kSecondEngineBuild
                                                                    : korvalquenta::kCurrentEngineBuild);
    const std::int32_t result = korval::run_korval(paths, settings, engines.ports());
    stays = engines.counts();
    return result;
#endif
}

int run(const Options& o) {
    const bool second = o.config == "992";
    const korval::RunPaths paths{.rss = o.rss,
                                 .rsa = output_path(o, o.rsa, ".rsa"),
                                 .table_dir = o.tables,
                                 .units = o.units,
                                 .sequence = output_path(o, o.sequence, ".seq"),
                                 .log = output_path(o, o.log, ".log"),
                                 .differences = output_path(o, o.differences, ".diff")};
    std::error_code ec;
    if (const auto problem = check_outputs(paths, o.utf8_log)) return tools::wrong_use(kProgram, *problem);
    if (!o.no_table_check) {
        if (const auto problem = tools::table_set_problem(o.tables))
            return fail(*problem + ".\nNothing was written. Run with --no-table-check to group with them anyway.");
    }
    if (!o.output_dir.empty() && !fs::exists(o.output_dir, ec)) {
        fs::create_directories(o.output_dir, ec);
        if (ec) return fail("cannot create the output folder " + o.output_dir + ": " + ec.message());
    }

    std::unique_ptr<Outputs> outputs;
    try {
        outputs = std::make_unique<Outputs>(paths);
    } catch (const std::system_error& e) {
        return fail(std::string(e.what()) + "; check that the output folder exists and is writable");
    }

    const std::uintmax_t size = fs::file_size(o.rss, ec);
    const bool show_progress = !o.quiet && !o.no_progress && isatty(STDERR_FILENO) && !ec;
    ProgressLine line(ec ? 0 : size);
    korval::RunSettings settings{.config = second ? korval::Config::second : korval::Config::current,
                                 .version_text = second ? o.version_text : std::string("991"),
                                 .progress = {}};
    if (show_progress) settings.progress = [&line](const korval::Progress& p) { line.show(p); };

    StayCounts stays;
    const std::int32_t result = run_generator(outputs->temporary(paths), settings, o.jobs, stays);
    line.clear();
    if (!outputs->name_final_paths_in_log(paths))
        std::cerr << kProgram << ": the log could not be rewritten to name the final files (is the disk full?): "
                  << "it names the temporary ones\n";

    if (!whole_file_read(result)) {
        // The old outputs stay; the log of this run is kept for reading.
        // A log written into a device or a pipe is neither kept nor read.
        const std::string failed_log = tagged(paths.log, "failed");
        std::string error;
        const bool in_place = outputs->log.in_place();
        const bool kept = !in_place && outputs->log.keep_as(failed_log, error);
        const std::vector<std::string> lines =
            in_place ? std::vector<std::string>{}
                     : split_lines(read_tail(kept ? fs::path(failed_log) : outputs->log.temporary()).text);
        if (!lines.empty() && kept) std::cerr << kProgram << ": the log of this run, " << failed_log << ", says:\n";
        const std::size_t from = lines.size() > 5 ? lines.size() - 5 : 0;
        for (std::size_t i = from; i < lines.size(); ++i) std::cerr << "  " << utf8_of(lines[i]) << "\n";
        if (!kept && !in_place) std::cerr << kProgram << ": " << error << "\n";
        std::cerr << kProgram << ": " << meaning_of(result) << "\n"
                  << kProgram << ": the outputs of an earlier run, if any, were left as they were.\n";
        return result;
    }

    {
        // All the outputs replaced as one step, an interrupt held till then.
        const tools::HeldInterrupts held;
        for (tools::ReplacingFile* file : {&outputs->rsa, &outputs->sequence, &outputs->differences, &outputs->log}) {
            std::string error;
            if (!file->commit(error)) return fail(error);
        }
    }
    if (outputs->log.in_place()) {
        if (o.utf8_log)
            std::cerr << kProgram << ": the log went to " << paths.log << ", which is no regular file: no UTF-8 copy\n";
        if (!o.quiet)
            std::cout << "The log went to " << paths.log << "; its report is not shown.\n"
                      << meaning_of(result) << "\n";
        return result;
    }
    if (o.quiet && !o.utf8_log) return result;
    const std::string log_text = read_whole(paths.log);
    std::string utf8_log;
    if (o.utf8_log) {
        utf8_log = tagged(paths.log, "utf8");
        std::string error;
        if (!tools::replace_file(utf8_log, utf8_of(log_text), error)) return fail(error);
    }
    if (o.quiet) return result;
    show_summary(log_text, paths, stays, utf8_log);
    std::cout << "\n" << meaning_of(result) << "\n";
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"", kProgram};
    describe(app, o);
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    tools::remove_temporaries_on_interrupt();
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << "\n";
        return korval::kResultNoStorage;
    }
}
