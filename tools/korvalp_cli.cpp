// korvalp: runs the private-sector stay-summary generator on an RSS file of
// grouped records from the command line. It runs the same code as the
// korvalpquenta library's entry, in this process, and loads the engine
// libraries the same way; the exit status is the entry's result.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "private/library.h"
#include "private/run.h"
#include "tools/command_line.h"
#include "tools/korval_summary.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExitStatuses =
    "  0   the whole file was processed; nothing rejected, no stay in error\n"
    "  1   the palliative-care mode is not 0, 1 or 2\n"
    "  2   a file could not be opened, read or written, a table is missing, or an\n"
    "      engine library (or one of its names) was not found\n"
    "  4   the first data line is too long or of no grouped form\n"
    "  5   out of memory\n"
    "  6   the whole file was processed; a stay with more than 25 RUMs was left out\n"
    "  7   the whole file was processed; records were rejected or stays are in error\n";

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
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::clamp<unsigned>(CPU_COUNT(&set), 1u, kMostJobs);
    return 1;
}

// The folder beside the program's own that holds the libraries of a build
// or an installation (bin/../lib).
std::string default_engine_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (exe.parent_path().parent_path() / "lib").string();
}

void describe(CLI::App& app, Options& o) {
    app.description(
        "Groups every stay of RSS_FILE again with the engine of its format version\n"
        "(libvq89 for \"007\" and \"008\", libvq9 for the others), compares with the\n"
        "grouping read from each record and writes the RSA records, the keys, the\n"
        "differences, the errors file, the log with its report and the history line,\n"
        "as the korvalpquenta library does.\n"
        "The engines are loaded at run time: libvq89.so and libvq9.so are looked for\n"
        "first in the --engines folder, then by the dynamic linker's search\n"
        "(LD_LIBRARY_PATH and the system folders).");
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
    app.add_option("-j,--jobs", o.jobs,
                   "stays grouped on N threads at once, each with private copies of\n"
                   "both engines; the outputs are those of one thread (default: the\n"
                   "cores available to the command)")
        ->type_name("N")
        ->check(CLI::Range(1u, kMostJobs).description(""));
    app.add_flag("-q,--quiet", o.quiet, "show nothing but errors");
    app.add_flag("--no-progress", o.no_progress, "no progress line (it is shown only on a terminal)");
}

std::string output_path(const Options& o, const std::string& given, const std::string& extension) {
    if (!given.empty()) return given;
    return (fs::path(o.output_dir) / (fs::path(o.rss).stem().string() + extension)).string();
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a run needs that it would only report as "not found": the two table
// folders and the engines.
std::vector<std::string> missing_before_run(const Options& o, const std::string& engine_folder) {
    std::vector<std::string> problems;
    for (const char* folder : {"vq99", "vq89"}) {
        std::error_code ec;
        if (!fs::is_directory(fs::path(o.tables) / folder, ec))
            problems.push_back("no table folder " + (fs::path(o.tables) / folder).string() +
                               ": --tables names the folder that holds vq99/ and vq89/");
    }
    for (const char* name : {"libvq89.so", "libvq9.so"}) {
        korvalp::LoadedLibrary lib = korvalp::LoadedLibrary::load(name, engine_folder);
        if (!lib.loaded())
            problems.push_back(std::string(name) + " was found neither in " +
                               (engine_folder.empty() ? std::string("(no folder)") : engine_folder) +
                               " nor by the dynamic linker's search: give its folder with --engines or "
                               "in LD_LIBRARY_PATH");
    }
    return problems;
}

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

int run(const Options& o) {
    const korvalp::Paths paths{.rss = o.rss,
                               .rsa = output_path(o, o.rsa, ".rsa"),
                               .tables = o.tables,
                               .keys = output_path(o, o.keys, ".keys"),
                               .log = output_path(o, o.log, ".log"),
                               .errors = output_path(o, o.errors, ".err"),
                               .history = output_path(o, o.history, ".hist"),
                               .differences = output_path(o, o.differences, ".diff")};
    const std::string engine_folder = o.engines.empty() ? default_engine_folder() : o.engines;
    if (const std::vector<std::string> problems = missing_before_run(o, engine_folder); !problems.empty()) {
        for (const std::string& p : problems) std::cerr << "korvalp: " << p << "\n";
        std::cerr << "korvalp: nothing was written.\n";
        return korvalp::kResultFileError;
    }
    std::error_code ec;
    if (!fs::exists(o.output_dir, ec)) {
        fs::create_directories(o.output_dir, ec);
        if (ec) {
            std::cerr << "korvalp: cannot create the output folder " << o.output_dir << ": " << ec.message() << "\n";
            return korvalp::kResultFileError;
        }
    }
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
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "\rkorvalp: %lld records read, %lld RSA written, %.0f records/s\033[K",
                         static_cast<long long>(p.records_read), static_cast<long long>(p.rsa_written),
                         s > 0 ? static_cast<double>(p.records_read) / s : 0.0);
            std::fflush(stderr);
        };
    const std::int32_t result = korvalp::run_korvalp(paths, settings);
    if (show_progress) std::fputs("\r\033[K", stderr);

    const bool whole = result == korvalp::kResultDone || result == korvalp::kResultStayTooLong ||
                       result == korvalp::kResultRejected;
    if (!whole) {
        for (const std::string& file : {paths.errors, paths.log}) {
            const std::vector<std::string> lines = tools::split_lines(read_whole(file));
            const std::size_t from = lines.size() > 5 ? lines.size() - 5 : 0;
            bool head = false;
            for (std::size_t i = from; i < lines.size(); ++i) {
                if (lines[i].empty()) continue;
                if (!head) std::cerr << "korvalp: " << file << " says:\n";
                head = true;
                std::cerr << "  " << tools::utf8_of(lines[i]) << "\n";
            }
        }
        std::cerr << "korvalp: " << meaning_of(result) << "\n";
        return result;
    }
    if (o.quiet) return result;
    const std::string log_text = read_whole(paths.log);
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
    Options o;
    CLI::App app{"", "korvalp"};
    describe(app, o);
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "korvalp: " << e.what() << "\n";
        return korvalp::kResultNoStorage;
    }
}
