// korvalp: runs the private-sector stay-summary generator on an RSS file of
// grouped records from the command line. It runs the same code as the
// korvalpquenta library's entry, in this process, and loads the engine
// libraries the same way; the exit status is the entry's result.
//
// Unlike the library entry, the command never loses a good result: the run
// writes into temporary files beside the outputs, which replace the old
// outputs only when the run has read the whole file (results 0, 6 and 7).
// A run cut short leaves the old outputs as they were, and its log and
// errors file under names of their own so that the failure can be read.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "private/library.h"
#include "private/run.h"
#include "tools/command_line.h"
#include "tools/korval_summary.h"
#include "tools/output_files.h"
#include "tools/replacing_file.h"

namespace {

namespace fs = std::filesystem;

// Passed to follow_convention by describe. These lines and the sentences of meaning_of explain the
// same results, so a change to one needs the other.
constexpr std::string_view kExitStatuses =
    "  0   the whole file was processed; nothing rejected, no stay in error\n"
    "  1   the palliative-care mode is not 0, 1 or 2\n"
    "  2   a file could not be opened, read or written, a table is missing, or an\n"
    "      engine library (or one of its names) was not found\n"
    "  4   the first data line is too long or of no grouped form\n"
    "  5   out of memory\n"
    "  6   the whole file was processed; a stay with more than 25 RUMs was left out\n"
    "  7   the whole file was processed; records were rejected or stays are in error\n";

// describe binds the options to these fields, which keep the values below when an option is not
// given. An empty output name means a name derived from rss, and an empty engines means
// default_engine_folder.
struct Options {
    std::string rss;
    std::string tables;
    int sp_mode = 0;
    std::string output_dir = ".";
    std::string rsa, keys, log, errors, history, differences;
    std::string engines;
    bool quiet = false;
    bool no_progress = false;
    unsigned jobs = 0;  // 0: the cores available
};

// More threads than this would only hold more copies of the engines.
constexpr unsigned kMostJobs = 256;

// The cores this process may run on (taskset, cgroups), at least 1.
unsigned cores_available() {
    cpu_set_t set;
    // The affinity mask counts the cores granted to the process, not those of the machine. 400
    // cores give 256 jobs, and a mask that cannot be read gives one.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp<unsigned>(CPU_COUNT(&set), 1u, kMostJobs);
    return 1;
}

// The folder beside the program's own that holds the libraries of a build
// or an installation (bin/../lib).
std::string default_engine_folder() {
    std::error_code ec;
    // The link leads to the program file itself, however it was called: /opt/k/bin/korvalp gives
    // /opt/k/lib. When it cannot be read the folder is empty, which missing_before_run reports as
    // "(no folder)".
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path().parent_path() / "lib").string();
}

// Binds each option to a field of o by reference, so o must outlive the parsing. The defaults
// named in the help texts are written by hand and must follow those of Options and output_path.
void describe(CLI::App& app, Options& o) {
    app.description(
        "Groups every stay of RSS_FILE again with the engine of its format version\n"
        "(libvq89 for \"007\" and \"008\", libvq9 for the others), compares with the\n"
        "grouping read from each record and writes the RSA records, the keys, the\n"
        "differences, the errors file, the log with its report and the history line,\n"
        "as the korvalpquenta library does.\n"
        "The engines are loaded at run time: libvq89.so and libvq9.so are looked for\n"
        "first in the --engines folder, then by the dynamic linker's search\n"
        "(LD_LIBRARY_PATH and the system folders).\n"
        "The outputs are replaced only by a run that reads the whole file (exit\n"
        "status 0, 6 or 7): until then they are written into temporary files beside\n"
        "them. A run cut short leaves the outputs of an earlier run as they were,\n"
        "and keeps its log and errors file as NAME.failed.log and NAME.failed.err.");
    tools::follow_convention(app, kExitStatuses);
    app.add_option("RSS_FILE", o.rss, "the RSS file: a header line, then one grouped RUM per line")
        ->required()
        ->type_name("")
        ->check(tools::existing_file());
    app.add_option("-t,--tables", o.tables,
                   "the folder that holds vq99/ (version 9, with the optional\n"
                   "codegeog.tab) and vq89/ (version 8.9)")
        ->required()
        ->type_name("DIR")
        ->check(tools::existing_folder());
    // The value has no range check here: it goes on as Settings::sp_mode, and a bad mode has its
    // own result, kResultBadSpMode.
    app.add_option("-p,--sp-mode", o.sp_mode,
                   "palliative care in the establishment: 0 none (default), 1 a\n"
                   "palliative-care unit, 2 dedicated beds")
        ->type_name("0|1|2");
    app.add_option("-o,--output-dir", o.output_dir,
                   "folder of the outputs, named after RSS_FILE without its extension:\n"
                   "NAME.rsa, NAME.keys, NAME.diff, NAME.err, NAME.log, NAME.hist\n"
                   "(default: the current folder; created when missing)")
        ->type_name("DIR")
        ->check(tools::output_folder());
    app.add_option("--rsa", o.rsa, "the RSA file (default: NAME.rsa)")->type_name("FILE")->check(tools::output_file());
    app.add_option("--keys", o.keys, "the keys file (default: NAME.keys)")->type_name("FILE")->check(tools::output_file());
    app.add_option("--differences", o.differences, "the grouping differences (default: NAME.diff)")
        ->type_name("FILE")
        ->check(tools::output_file());
    app.add_option("--errors", o.errors, "the errors of the start of the run (default: NAME.err)")
        ->type_name("FILE")
        ->check(tools::output_file());
    app.add_option("--log", o.log, "the log and its report, in Windows-1252 (default: NAME.log)")
        ->type_name("FILE")
        ->check(tools::output_file());
    app.add_option("--history", o.history, "the history line (default: NAME.hist)")
        ->type_name("FILE")
        ->check(tools::output_file());
    app.add_option("--engines", o.engines,
                   "folder looked in first for libvq89.so and libvq9.so (default: the\n"
                   "lib folder beside this program's folder)")
        ->type_name("DIR");
    // The range starts at 1, so 0 cannot be asked for and stays free to mean that the option was
    // not given.
    app.add_option("-j,--jobs", o.jobs,
                   "stays grouped on N threads at once, each with private copies of\n"
                   "both engines; the outputs are those of one thread (default: the\n"
                   "cores available to the command)")
        ->type_name("N")
        ->check(CLI::Range(1u, kMostJobs).description(""));
    app.add_flag("-q,--quiet", o.quiet, "show nothing but errors");
    app.add_flag("--no-progress", o.no_progress, "no progress line (it is shown only on a terminal)");
}

// A name given on the command line is used as it is, without output_dir. Otherwise only the last
// extension of the input is dropped: with the folder "out", "in/stays.2.rss" and ".log" give
// "out/stays.2.log".
std::string output_path(const Options& o, const std::string& given, const std::string& extension) {
    if (!given.empty()) return given;
    return (fs::path(o.output_dir) / (fs::path(o.rss).stem().string() + extension)).string();
}

// Reads in binary so that the Windows-1252 bytes come through unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The six outputs of a run, each written into its temporary file.
struct Outputs {
    tools::ReplacingFile rsa, keys, differences, errors, log, history;

    // Takes the final paths; each ReplacingFile has its own temporary one. A std::system_error
    // thrown here is caught in run.
    explicit Outputs(const korvalp::Paths& p)
        : rsa(p.rsa), keys(p.keys), differences(p.differences), errors(p.errors), log(p.log), history(p.history) {}

    // The paths the run writes to.
    korvalp::Paths temporary(const korvalp::Paths& p) const {
        // Starting from a copy keeps the input file and the table folder, which have no temporary.
        korvalp::Paths t = p;
        t.rsa = rsa.temporary().string();
        t.keys = keys.temporary().string();
        t.differences = differences.temporary().string();
        t.errors = errors.temporary().string();
        t.log = log.temporary().string();
        t.history = history.temporary().string();
        return t;
    }
    // The order is the one in which run commits the files. The pointers are into this object and
    // are valid as long as it lives.
    std::vector<tools::ReplacingFile*> all() { return {&rsa, &keys, &differences, &errors, &log, &history}; }

    // The log (its report, the message that ends a run) and the errors file
    // (the messages of the start) name the files the run wrote; they shall
    // name the final ones. A file written into a device or a pipe cannot be
    // read back.
    // False when one of them could not be rewritten: it then names the
    // temporary files, its contents otherwise whole.
    bool name_final_paths() {
        // All six pairs are needed although two files are rewritten, since the log or the errors
        // file may name any output. run calls this after the generator returns and before keep_as
        // or commit, while the files still stand under their temporary names.
        std::vector<std::pair<std::string, std::string>> names;
        for (const tools::ReplacingFile* f : all()) names.emplace_back(f->temporary().string(), f->path().string());
        bool done = true;
        // A failure on the log does not stop the errors file from being tried.
        for (const tools::ReplacingFile* f : {&log, &errors})
            if (!f->in_place() && !tools::name_final_paths(f->temporary(), names)) done = false;
        return done;
    }
};

// Refuses outputs that would overwrite the input or one another, the names
// a failed run keeps included.
std::optional<std::string> check_outputs(const korvalp::Paths& p) {
    // The names of a failed run are checked before it starts, because nobody knows yet how it
    // ends: with --log x.log, an --rsa of x.failed.log is refused here.
    const std::string failed_log = tools::tagged(p.log, "failed");
    const std::string failed_errors = tools::tagged(p.errors, "failed");
    const std::vector<std::pair<const char*, const std::string*>> outputs = {
        {"RSA", &p.rsa},       {"keys", &p.keys},          {"differences", &p.differences},
        {"errors", &p.errors}, {"log", &p.log},            {"history", &p.history},
        {"failed-run log", &failed_log}, {"failed-run errors", &failed_errors}};
    for (const auto& [name, path] : outputs) {
        if (tools::same_file(*path, p.rss))
            return std::string("the ") + name + " file " + *path + " is the input file; choose another name or --output-dir";
        std::error_code ec;
        // The error_code form makes a path that does not exist yet, the usual case for an output,
        // a plain "no" instead of an exception.
        if (fs::is_directory(*path, ec)) return std::string("the ") + name + " file " + *path + " is a folder";
    }
    // Each pair is compared once, j starting after i: the eight names make 28 comparisons. The
    // first clash found is the one reported.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (tools::same_file(*outputs[i].second, *outputs[j].second))
                return std::string("the ") + outputs[i].first + " and " + outputs[j].first + " files are both " +
                       *outputs[i].second;
    return std::nullopt;
}

// What a run needs that it would only report as "not found": the two table
// folders and the engines.
std::vector<std::string> missing_before_run(const Options& o, const std::string& engine_folder) {
    // Problems are gathered rather than returned one by one, so that a user sees all the missing
    // folders and engines at once.
    std::vector<std::string> problems;
    for (const char* folder : {"vq99", "vq89"}) {
        std::error_code ec;
        if (!fs::is_directory(fs::path(o.tables) / folder, ec))
            problems.push_back("no table folder " + (fs::path(o.tables) / folder).string() +
                               ": --tables names the folder that holds vq99/ and vq89/");
    }
    for (const char* name : {"libvq89.so", "libvq9.so"}) {
        // Loaded here as a trial, with the folder the run will get in its settings; the object
        // lasts for one pass of the loop.
        korvalp::LoadedLibrary lib = korvalp::LoadedLibrary::load(name, engine_folder);
        if (!lib.loaded())
            problems.push_back(std::string(name) + " was found neither in " +
                               (engine_folder.empty() ? std::string("(no folder)") : engine_folder) +
                               " nor by the dynamic linker's search: give its folder with --engines or "
                               "in LD_LIBRARY_PATH");
    }
    return problems;
}

// The sentence for the user that goes with a result. run prints it last after a good run and near
// the end of a failed one; a value without a case gets the default text.
const char* meaning_of(std::int32_t result) {
    switch (result) {
    case korvalp::kResultDone: return "Every stay was grouped; no record was rejected.";
    case korvalp::kResultBadSpMode: return "The palliative-care mode must be 0, 1 or 2.";
    case korvalp::kResultFileError:
        return "A file could not be opened, read or written, a table is missing, or an engine library "
               "could not be bound; the errors file and the log say which.";
    case korvalp::kResultBadFirstRecord:
        return "The input is not an RSS file of grouped records: its first data line is too long or of "
               "no grouped form (109 to 112).";
    case korvalp::kResultNoStorage: return "The run ran out of memory.";
    case korvalp::kResultStayTooLong: return "A stay with more than 25 RUMs was left out; see the log.";
    case korvalp::kResultRejected:
        return "Some records were rejected or some stays were grouped in error; see the log.";
    default: return "Unexpected result.";
    }
}

// Shows the last lines of each file, under its name.
void show_last_lines(const std::vector<fs::path>& files) {
    for (const fs::path& file : files) {
        const std::vector<std::string> lines = tools::split_lines(tools::read_tail(file).text);
        // Starts five lines from the end: of 8 lines, those at index 3 to 7 are looked at. Blank
        // ones among them are skipped, not replaced by earlier lines.
        const std::size_t from = lines.size() > 5 ? lines.size() - 5 : 0;
        bool head = false;
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].empty()) continue;
            // The heading waits for the first line that is not blank, so a file with nothing to
            // say is not mentioned.
            if (!head) std::cerr << "korvalp: " << file.string() << " says:\n";
            head = true;
            std::cerr << "  " << tools::utf8_of(lines[i]) << "\n";
        }
    }
}

// Returns the exit status as well as printing, so that run can leave with "return fail(...)".
int fail(const std::string& message) {
    std::cerr << "korvalp: " << message << "\n";
    return korvalp::kResultFileError;
}

// Checks come first, while nothing has been created. Then the temporaries are made, the generator
// writes into them, and its result decides between keeping the log and errors file under failed
// names and committing all six outputs.
int run(const Options& o) {
    // Designated initializers must follow the order in which Paths declares its fields.
    const korvalp::Paths paths{.rss = o.rss,
                               .rsa = output_path(o, o.rsa, ".rsa"),
                               .tables = o.tables,
                               .keys = output_path(o, o.keys, ".keys"),
                               .log = output_path(o, o.log, ".log"),
                               .errors = output_path(o, o.errors, ".err"),
                               .history = output_path(o, o.history, ".hist"),
                               .differences = output_path(o, o.differences, ".diff")};
    // Comes before the outputs are opened, since an output that is also the input must be refused
    // while the input is still intact.
    if (const auto problem = check_outputs(paths)) return tools::wrong_use("korvalp", *problem);
    const std::string engine_folder = o.engines.empty() ? default_engine_folder() : o.engines;
    if (const std::vector<std::string> problems = missing_before_run(o, engine_folder); !problems.empty()) {
        for (const std::string& p : problems) std::cerr << "korvalp: " << p << "\n";
        std::cerr << "korvalp: nothing was written.\n";
        return korvalp::kResultFileError;
    }
    std::error_code ec;
    // Creates the --output-dir folder alone; the folder of a file named by --rsa or --log is not
    // made here.
    if (!fs::exists(o.output_dir, ec)) {
        fs::create_directories(o.output_dir, ec);
        if (ec) return fail("cannot create the output folder " + o.output_dir + ": " + ec.message());
    }
    // Held by pointer so that the construction can sit in the try block while the object lives on
    // to the end of run.
    std::unique_ptr<Outputs> outputs;
    try {
        // Caught here, a file that cannot be created ends with kResultFileError; left to main it
        // would end with kResultNoStorage.
        outputs = std::make_unique<Outputs>(paths);
    } catch (const std::system_error& e) {
        return fail(std::string(e.what()) + "; check that the output folder exists and is writable");
    }

    // The test is on standard error, where the progress goes: it still shows when standard output
    // is sent to a file, and no control sequences reach a redirected error stream.
    const bool show_progress = !o.quiet && !o.no_progress && isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    korvalp::Settings settings{.sp_mode = o.sp_mode,
                               .engine_folder = engine_folder,
                               .progress = {},
                               .jobs = o.jobs != 0 ? o.jobs : cores_available(),
                               .single_worker = [](const std::string& reason) {
                                   std::cerr << "korvalp: grouping on one thread: the engines could not be "
                                                "loaded once more per thread (" << reason << ")\n";
                               }};
    if (show_progress)
        settings.progress = [start](const korvalp::Progress& p) {
            // The rate is an average since the start, not a current speed: 50000 records after 2
            // seconds show as 25000 records/s.
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // "\r" goes back to the start of the line and "\033[K" clears what a longer earlier
            // text left behind.
            std::fprintf(stderr, "\rkorvalp: %lld records read, %lld RSA written, %.0f records/s\033[K",
                         static_cast<long long>(p.records_read), static_cast<long long>(p.rsa_written),
                         s > 0 ? static_cast<double>(p.records_read) / s : 0.0);
            std::fflush(stderr);
        };
    const std::int32_t result = korvalp::run_korvalp(outputs->temporary(paths), settings);
    // Clears the progress line before any message is written to the same stream.
    if (show_progress) std::fputs("\r\033[K", stderr);
    // A failure here is a warning and leaves the result as it is: the contents are whole, and just
    // the names in them are the temporary ones.
    if (!outputs->name_final_paths())
        std::cerr << "korvalp: the log or the errors file could not be rewritten to name the final files "
                  << "(is the disk full?): it names the temporary ones\n";

    // These three results mean that the input was read to its end, so the new outputs may replace
    // the old ones even with rejected records.
    const bool whole = result == korvalp::kResultDone || result == korvalp::kResultStayTooLong ||
                       result == korvalp::kResultRejected;
    if (!whole) {
        // The old outputs stay; the log and the errors file of this run are
        // kept for reading. One written into a device or a pipe is neither
        // kept nor read.
        std::vector<fs::path> kept;
        // The errors file goes before the log, and show_last_lines keeps that order. The tag is
        // put on the final name, so the kept file stands beside the output it belongs to.
        for (const auto& [file, tag_of] : {std::pair{&outputs->errors, &paths.errors}, {&outputs->log, &paths.log}}) {
            if (file->in_place()) continue;
            const std::string failed = tools::tagged(*tag_of, "failed");
            std::string error;
            // When the file cannot be kept under its failed name, its last lines are read from the
            // temporary path instead.
            if (file->keep_as(failed, error)) {
                kept.emplace_back(failed);
            } else {
                std::cerr << "korvalp: " << error << "\n";
                kept.push_back(file->temporary());
            }
        }
        show_last_lines(kept);
        std::cerr << "korvalp: " << meaning_of(result) << "\n"
                  << "korvalp: the outputs of an earlier run, if any, were left as they were.\n";
        // Returns before any commit, which is what leaves the outputs of an earlier run untouched.
        return result;
    }
    {
        // All the outputs replaced as one step, an interrupt held till then.
        const tools::HeldInterrupts held;
        for (tools::ReplacingFile* file : outputs->all()) {
            std::string error;
            // A commit that fails ends the command with kResultFileError, whatever the result of
            // the grouping was.
            if (!file->commit(error)) return fail(error);
        }
    }
    // Comes after the commits, so --quiet changes what is shown and not what is written.
    if (o.quiet) return result;
    // A log written straight into a device or a pipe cannot be read back for its report.
    if (outputs->log.in_place()) {
        std::cout << "The log went to " << paths.log << "; its report is not shown.\n" << meaning_of(result) << "\n";
        return result;
    }
    // Read from the final path, which holds this run's log now that the commits are done.
    const std::string log_text = read_whole(paths.log);
    // Shows the log from the last such heading on, or all of it when there is none. The search
    // runs on the raw bytes, where the degree sign is the single byte B0; after utf8_of it would
    // be C2 B0 and no longer match.
    const std::size_t report = log_text.rfind("FINESS n\xB0 ");
    std::cout << tools::utf8_of(report == std::string::npos ? log_text : log_text.substr(report));
    std::cout << "\nOutputs:\n  RSA          " << paths.rsa << "\n  keys         " << paths.keys
              << "\n  differences  " << paths.differences << "\n  errors       " << paths.errors
              << "\n  log          " << paths.log << "\n  history      " << paths.history << "\n"
              << "The texts are in Windows-1252, as the generator writes them.\n\n"
              << meaning_of(result) << "\n";
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Declared before app, whose options refer to it, so that it is destroyed after it.
    Options o;
    CLI::App app{"", "korvalp"};
    describe(app, o);
    // A status returned by the parsing ends the program here, before any file is touched.
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    // Set up before run creates its first temporary, so that an interrupt finds the removal in
    // place.
    tools::remove_temporaries_on_interrupt();
    try {
        return run(o);
    } catch (const std::exception& e) {
        // Last resort for exceptions that run does not handle itself, std::bad_alloc among them.
        // They all end with kResultNoStorage, and what() tells them apart.
        std::cerr << "korvalp: " << e.what() << "\n";
        return korvalp::kResultNoStorage;
    }
}
