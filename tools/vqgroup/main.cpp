// vqgroup: groups every stay of an RSS file and prints one result per stay,
// as text, CSV or JSON lines; explains a grouping step by step (--explain),
// counts a whole file (--stats) and lists the stays that reach a tree node
// (--at-node). Without a file it groups the demo RSS file with the demo
// tables, both made by the build.
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "tools/command_line.h"
#include "tools/table_check.h"
#include "tools/vqgroup/explain.h"
#include "tools/vqgroup/grouping.h"
#include "tools/vqgroup/output.h"
#include "tools/vqgroup/rss_input.h"
#include "tools/vqgroup/stats.h"

namespace {

using namespace vqgroup;

// These values are described to the user in kExitStatuses, so the two must change together. In
// run, 2 and 3 stop the work at once, while 1 is returned only at the end, after the remaining
// stays have been handled; a missing --stay gives 4 even when some lines were not grouped.
constexpr int kExitNotAllGrouped = 1;
constexpr int kExitInput = 2;
constexpr int kExitTables = 3;
constexpr int kExitNotFound = 4;

constexpr std::string_view kExitStatuses =
    "  0   every line was a RUM and every stay was grouped (stays in error\n"
    "      included)\n"
    "  1   some lines are not RUMs, or some stays could not be grouped (more\n"
    "      than 25 RUMs, or a version this build does not group); each is\n"
    "      reported on the standard error stream with its line number\n"
    "  2   the RSS file cannot be read, or is not a text file\n"
    "  3   the tables (--tables, or --tables89 for a stay of the format versions\n"
    "      007 and 008) are missing, damaged or of mixed versions\n"
    "  4   the stay of --stay is not in the file, or the node of --at-node\n"
    "      is not in the tree\n";

// The build directory, from where this program lies (build/bin/vqgroup).
std::filesystem::path build_dir() {
    // The link is read rather than the program's name, so the result does not depend on the
    // working directory or on how the program was called. Two parents are taken off:
    // build/bin/vqgroup gives build. If the link cannot be read, the working directory stands in
    // for it.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path();
    return self.parent_path().parent_path();
}

// main replaces the empty paths with those of the demo before parsing. The optional members tell
// an option that was not given from one given with an ordinary value, such as node 0.
struct Options {
    std::string rss;
    std::string tables;
    std::string tables89;
    std::int32_t variant = 1;
    std::string format = "text";
    std::optional<std::string> stay;
    std::optional<long long> at_node;
    bool explain = false;
    bool stats = false;
    bool quiet = false;
    bool demo89 = false;
};

// A progress line on the standard error stream, when it is a terminal.
class Progress {
public:
    Progress(std::FILE* in) : on_(isatty(STDERR_FILENO) == 1) {
        struct stat st {};
        // Only a regular file has a size to measure against; for a pipe or a terminal size_ stays
        // 0, and show then leaves out the percentage.
        if (on_ && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
    }
    void show(const StayReader& reader, long stays) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        // At most four lines a second are written, so that calling this after each listed stay
        // costs little on a large file.
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        shown_ = true;
        // The test also keeps the division below from dividing by zero. The percentage is cut to a
        // whole number: 500 bytes read of 2000 give 25.
        if (size_ > 0)
            std::fprintf(stderr, "\rvqgroup: %lld lines, %ld stays, %3d%%", static_cast<long long>(reader.lines_read()),
                         stays, static_cast<int>(reader.bytes_read() * 100 / size_));
        else
            std::fprintf(stderr, "\rvqgroup: %lld lines, %ld stays", static_cast<long long>(reader.lines_read()), stays);
    }
    void clear() {
        // Nothing is written unless a progress line is on the screen, so calling this repeatedly,
        // or with standard error sent to a file, adds no stray blanks.
        if (shown_) std::fprintf(stderr, "\r%60s\r", "");
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    std::uint64_t size_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The progress line is cleared first; otherwise the message would start on the same terminal line.
void report(Progress& progress, const std::string& where, std::int64_t line, const std::string& what) {
    progress.clear();
    std::fprintf(stderr, "vqgroup: %s, line %lld: %s\n", where.c_str(), static_cast<long long>(line), what.c_str());
}

// Checks the tables and opens the input, then reads, groups and prints stay by stay, so only the
// current stay and the running counts are carried through the loop. Results go to standard output
// and messages to standard error, which keeps CSV and JSON output free of them.
int run(const Options& o) {
    if (const auto problem = tools::table_set_problem(o.tables)) {
        std::fprintf(stderr, "vqgroup: %s; check --tables\n", problem->c_str());
        return kExitTables;
    }
    std::FILE* in = stdin;
    // Owns only a file opened here: for "-" it stays null, so fclose is not called and standard
    // input is left open.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(nullptr, std::fclose);
    const std::string name = o.rss == "-" ? "standard input" : o.rss;
    if (o.rss != "-") {
        owned.reset(std::fopen(o.rss.c_str(), "rb"));
        if (!owned) {
            std::fprintf(stderr, "vqgroup: cannot read %s: %s\n", o.rss.c_str(), std::strerror(errno));
            return kExitInput;
        }
        in = owned.get();
    }

    Grouper grouper(o.tables, o.tables89, o.variant);
    // The node is checked before any stay is read, so a wrong number ends the run at once. Valid
    // nodes run from 0 to nodes - 1; when the tables cannot be opened the count is 0 and no node
    // is accepted.
    if (o.at_node) {
        const std::size_t nodes = grouper.tree_nodes();
        if (*o.at_node < 0 || static_cast<std::size_t>(*o.at_node) >= nodes) {
            std::fprintf(stderr, "vqgroup: unknown node %lld: the tree of %s has %zu nodes (0 to %zu)\n", *o.at_node,
                         o.tables.c_str(), nodes, nodes == 0 ? 0 : nodes - 1);
            return kExitNotFound;
        }
    }
    const Format format = o.format == "csv" ? Format::csv : o.format == "jsonl" ? Format::jsonl : Format::text;
    // The three uses read the trace after grouping: explain prints it, stats counts from it, and
    // --at-node searches its path. An added option that reads the trace must be added here too, or
    // group gets a null pointer.
    const bool want_trace = o.explain || o.stats || o.at_node.has_value();
    // --stats alone prints counts without the stays, but together with --at-node, --explain or
    // --stay it lists them as well. --quiet turns the listing off in every case.
    const bool list_stays = !o.quiet && !(o.stats && !o.at_node && !o.explain && !o.stay);

    StayReader reader(in);
    Progress progress(in);
    InputStay stay;
    std::vector<Problem> problems;
    vq9::Trace trace;
    Stats stats;
    long stays = 0, rums = 0, in_error = 0, with_warning = 0, not_grouped = 0, listed = 0;
    bool stay_found = false;
    // Starts as true when there is no version-8.9 directory, so that the table check is skipped
    // and can_group gives the reason for each such stay instead. Otherwise the check waits for the
    // first version-8.9 stay, and a file without one never needs those tables.
    bool tables89_checked = o.tables89.empty();
    long version89 = 0;
    // With --explain, the CSV rows are the steps of each stay, under their own header.
    if (list_stays && format == Format::csv) put(o.explain ? explain_csv_header() : csv_header());

    while (true) {
        const StayReader::Next next = reader.next(stay, problems);
        // With --stay, the lines of the other stays are not looked at.
        if (!o.stay) {
            // Problems are handled before next is looked at, so those handed over with the end of
            // the file are still reported and counted.
            for (const Problem& p : problems) report(progress, name, p.line, p.why);
            not_grouped += static_cast<long>(problems.size());
        }
        problems.clear();
        if (next == StayReader::Next::binary) {
            std::fprintf(stderr, "vqgroup: %s is not a text file of RUMs (it holds NUL or control bytes near its "
                                 "start); nothing was read\n", name.c_str());
            return kExitInput;
        }
        if (next == StayReader::Next::read_error) {
            progress.clear();
            std::fprintf(stderr, "vqgroup: reading %s failed: %s\n", name.c_str(), std::strerror(errno));
            return kExitInput;
        }
        if (next == StayReader::Next::end) break;
        const std::string rss(rss_number(stay.rums.front().text));
        if (o.stay && rss != *o.stay) continue;
        stay_found = true;
        // group would take only the first 25 RUMs and give a result for part of the stay, so a
        // longer one is turned away here.
        if (stay.rums.size() > kMaxRums) {
            report(progress, name, stay.first_line(),
                   "RSS " + rss + " has " + std::to_string(stay.rums.size()) + " RUMs, more than 25: not grouped");
            ++not_grouped;
            continue;
        }
        if (grouper.is_version_89(stay) && !tables89_checked) {
            tables89_checked = true;
            // Unlike a stay that cannot be grouped, a bad table set ends the run, even though
            // results of earlier stays may already be printed.
            if (const auto problem = tools::table_set_problem(o.tables89)) {
                progress.clear();
                std::fprintf(stderr, "vqgroup: %s; check --tables89\n", problem->c_str());
                return kExitTables;
            }
        }
        // This must precede group, which needs an engine to exist for the stay. When tables are
        // lacking, the stay is reported and the loop goes on with the next one.
        if (std::string why; !grouper.can_group(stay, why)) {
            report(progress, name, stay.first_line(), "RSS " + rss + " is not grouped: " + why);
            ++not_grouped;
            continue;
        }
        const StayResult r = grouper.group(stay, want_trace ? &trace : nullptr);
        ++stays;
        rums += r.rum_count;
        if (r.engine == "8.9") ++version89;
        // Codes 1 to 59 count as errors and codes from 60 up as warnings, so 59 is in error, 60 is
        // grouped with a warning, and 0 adds to neither.
        if (r.return_code >= 1 && r.return_code < 60) ++in_error;
        if (r.return_code >= 60) ++with_warning;
        if (o.stats) stats.add(r, &trace);
        bool shown = list_stays;
        // The path decides alone here and would override list_stays, so listed counts the stays
        // that reach the node even where the listing is off.
        if (o.at_node) {
            shown = false;
            for (const vq9::TreeStep& s : trace.path) shown = shown || s.node == static_cast<std::uint32_t>(*o.at_node);
        }
        if (shown) {
            ++listed;
            progress.clear();
            switch (format) {
                case Format::text:
                    put(text_of(r));
                    if (o.explain) put(explain_text(r, stay, trace));
                    break;
                case Format::csv: put(o.explain ? explain_csv(r, stay, trace) : csv_row(r)); break;
                case Format::jsonl: {
                    nlohmann::json j = json_of(r);
                    if (o.explain) j["trace"] = explain_json(stay, trace);
                    put(j.dump() + "\n");
                    break;
                }
            }
        }
        progress.show(reader, stays);
    }
    progress.clear();
    grouper.close();

    if (o.stay && !stay_found) {
        std::fprintf(stderr, "vqgroup: no stay of RSS number %s in %s\n", o.stay->c_str(), name.c_str());
        return kExitNotFound;
    }
    // This is a message only: the node exists, as checked above, so the exit status is not changed
    // by finding no stay there.
    if (o.at_node && listed == 0)
        std::fprintf(stderr, "vqgroup: no stay reached node %lld\n", *o.at_node);
    if (o.stats) {
        switch (format) {
            case Format::text: put(stats_text(stats)); break;
            case Format::csv: put(stats_csv(stats)); break;
            case Format::jsonl: put(stats_json(stats).dump() + "\n"); break;
        }
    } else if (format == Format::text) {
        std::printf("%ld stays (%ld RUMs): %ld grouped, %ld of them with a warning code, %ld in error\n", stays, rums,
                    stays - in_error, with_warning, in_error);
        if (version89 > 0)
            std::printf("%ld stays of the format versions 007 and 008 grouped by the version-8.9 engine\n", version89);
    }
    if (not_grouped > 0 && format == Format::text)
        std::printf("%ld lines or stays were not grouped (see the messages above)\n", not_grouped);
    // Output is buffered, so a full disk may show only at this flush; without the test the run
    // could end with status 0 though results were lost.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vqgroup: cannot write the results: %s\n", std::strerror(errno));
        return kExitInput;
    }
    return not_grouped > 0 ? kExitNotAllGrouped : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path build = build_dir();
    Options o;
    // The defaults are stored before parsing, so a path given on the command line simply replaces
    // them.
    o.rss = (build / "data/demo/demo.rss").string();
    o.tables = (build / "data/demo/tables").string();
    // When the directory is absent tables89 stays empty, and stays of those formats are reported
    // as not grouped rather than stopping the run.
    if (const std::filesystem::path t89 = build / "data/demo89/tables"; std::filesystem::is_directory(t89))
        o.tables89 = t89.string();
    CLI::App app{"", "vqgroup"};
    app.description(
        "Groups every stay of RSS_FILE (consecutive RUMs with the same RSS number)\n"
        "and prints one result per stay: RSS number, RUM count, GHM, return code with\n"
        "its meaning, GHS, length of stay and every code of the stay's lists with its\n"
        "meaning. RSS_FILE may hold RUM texts of any record form, with or without a\n"
        "grouping prefix; - reads the standard input. A line that is not a RUM is\n"
        "reported with its line number and why, as the generators report it.");
    tools::follow_convention(app, kExitStatuses);
    CLI::Option* rss_option =
        app.add_option("RSS_FILE", o.rss, "default: the demo RSS file of the build (data/demo/demo.rss); - the standard input")
            ->type_name("")
            ->check(tools::existing_file(/*dash_allowed=*/true));
    app.add_option("-t,--tables", o.tables, "version-9 table directory, default: the demo tables of the build")
        ->type_name("DIR")
        ->check(tools::existing_folder());
    app.add_option("--tables89", o.tables89, "version-8.9 table directory, default: the version-8.9 demo tables")
        ->type_name("DIR")
        ->check(tools::existing_folder());
    app.add_option("--variant", o.variant, "variant of the GHS step (default 1)")
        ->type_name("N")
        ->check(tools::whole_number_between(-1000000, 1000000));
    app.add_option("-f,--format", o.format, "text (default), csv or jsonl")
        ->type_name("FORM")
        ->check(CLI::IsMember({"text", "csv", "jsonl"}));
    app.add_option("--stay", o.stay, "only the stay of this RSS number")->type_name("RSS_NUMBER");
    app.add_flag("--explain", o.explain,
                 "explain each stay: the codes of the checks with their fields, the main RUM, the retained lists, "
                 "the stay facts, the path through the tree and the GHS step (text, jsonl, or csv: a row per "
                 "step)");
    app.add_flag("--stats", o.stats,
                 "count stays and RUMs per CMD, GHM, return code, code and tree node instead of listing the stays");
    app.add_option("--at-node", o.at_node, "list only the stays whose path reaches tree node N")
        ->type_name("N")
        ->check(tools::whole_number());
    app.add_flag("-q,--quiet", o.quiet, "print only the totals");
    app.add_flag("--demo89", o.demo89, "group the version-8.9 demo RSS file by default");
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    // An RSS_FILE given by the user wins over --demo89, which changes only the default.
    if (o.demo89 && rss_option->count() == 0) o.rss = (build / "data/demo89/demo.rss").string();
    // The steps and the counts are two tables of their own columns: one CSV
    // stream holds one of them.
    if (o.explain && o.stats && o.format == "csv")
        return tools::wrong_use("vqgroup", "--explain and --stats make two tables, not one CSV: run them apart");
    // The file check attached to the option runs only on a value the user gives, so the default
    // path is tested here, with advice to build the project.
    if (rss_option->count() == 0 && !std::filesystem::exists(o.rss)) {
        std::fprintf(stderr, "vqgroup: cannot read %s\nBuild the project first (the build makes the demo RSS file).\n",
                     o.rss.c_str());
        return kExitInput;
    }
    return run(o);
}
