// korval: runs the stay-summary generator on an RSS file from the command
// line. It runs the same code as the korvalquenta library's entry, in this
// process, so that it can show how far it has come on a long file; the
// result is the entry's result code, and the log's report is shown at the
// end, turned from Windows-1252 into UTF-8 for the terminal.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/module_engine.h"
#include "generator/built_in_engine.h"
#include "generator/run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUsage = R"(Usage: korval [options] --tables DIR RSS_FILE

Groups every stay of RSS_FILE with the classification tables of DIR and
writes its anonymous stay summaries (RSA), as the korvalquenta library does.

Input:
  RSS_FILE                 the RSS file, one RUM per line ("\n" or "\r\n")
  -t, --tables DIR         directory of the classification tables (arbredec.tab,
                           diag10cr.tab, actecara.tab, ghsinfo.tab, ccamcara.tab
                           and, when there is one, codegeog.tab); required
  -u, --units FILE         medical-unit file (default: none, every unit type
                           code is then blanked before grouping)

Outputs (four files, named after RSS_FILE without its extension):
  -o, --output-dir DIR     folder of the outputs (default: the current folder;
                           created when missing)
      --rsa FILE           the RSA file                 (default: NAME.rsa)
      --sequence FILE      the sequence-number file     (default: NAME.seq)
      --log FILE           the log and its report       (default: NAME.log)
      --differences FILE   the grouping differences     (default: NAME.diff)
                           A FILE given here is used as it is, not put in
                           the output folder.

Configuration:
  -c, --config 991|992     991 (default): the first configuration;
                           992: the second, generator version "992" in the
                           RSA records and its geographic code rules
      --version-text TEXT  version shown in the report of the 992
                           configuration (default: 992)

Display:
  -q, --quiet              show nothing but errors
      --no-progress        no progress line (it is shown only on a terminal)
  -h, --help               show this help

Exit status: the generator's result.
  0  the whole file was processed; nothing rejected, no stay in error
  2  a file could not be opened, read or written, or a table is missing
  3  the unit file has more than 2000 lines
  4  the first line is too long or of no known form
  5  out of memory
  6  the whole file was processed; a stay with more than 25 RUMs was left out
  7  the whole file was processed; records were rejected or stays are in error
  1  wrong use of this command (nothing was run)
)";

constexpr int kUsageError = 1;

struct Options {
    std::string rss;
    std::string tables;
    std::string units;
    std::string output_dir = ".";
    std::string rsa, sequence, log, differences;
    bool second = false;
    std::string version_text = "992";
    bool quiet = false;
    bool progress = true;
    bool help = false;
};

// Prints a usage error and says what to do.
int usage_error(const std::string& message) {
    std::cerr << "korval: " << message << "\nRun 'korval --help' for the options.\n";
    return kUsageError;
}

// Parses the command line; an error message when it is wrong.
std::optional<std::string> parse(int argc, char** argv, Options& o) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0) {
            if (const auto eq = arg.find('='); eq != std::string::npos) {
                inline_value = arg.substr(eq + 1);
                arg.resize(eq);
            }
        }
        auto value = [&](std::string& out) -> std::optional<std::string> {
            if (inline_value) {
                out = *inline_value;
                return std::nullopt;
            }
            if (i + 1 >= argc) return "option " + arg + " needs a value";
            out = argv[++i];
            return std::nullopt;
        };
        auto flag = [&](bool& out, bool v) -> std::optional<std::string> {
            if (inline_value) return "option " + arg + " takes no value";
            out = v;
            return std::nullopt;
        };
        std::optional<std::string> error;
        std::string config;
        if (arg == "-h" || arg == "--help") error = flag(o.help, true);
        else if (arg == "-t" || arg == "--tables") error = value(o.tables);
        else if (arg == "-u" || arg == "--units") error = value(o.units);
        else if (arg == "-o" || arg == "--output-dir") error = value(o.output_dir);
        else if (arg == "--rsa") error = value(o.rsa);
        else if (arg == "--sequence") error = value(o.sequence);
        else if (arg == "--log") error = value(o.log);
        else if (arg == "--differences") error = value(o.differences);
        else if (arg == "--version-text") error = value(o.version_text);
        else if (arg == "-q" || arg == "--quiet") error = flag(o.quiet, true);
        else if (arg == "--no-progress") error = flag(o.progress, false);
        else if (arg == "-c" || arg == "--config") {
            error = value(config);
            if (!error && config != "991" && config != "992")
                error = "--config takes 991 or 992, not '" + config + "'";
            o.second = config == "992";
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
        } else {
            positional.push_back(arg);
        }
        if (error) return error;
    }
    if (o.help) return std::nullopt;
    if (positional.empty()) return std::string("give the RSS file to process");
    if (positional.size() > 1) return "give one RSS file, not " + std::to_string(positional.size());
    if (o.tables.empty()) return std::string("give the table directory with --tables DIR");
    o.rss = positional[0];
    return std::nullopt;
}

// The default output path `name`.`extension` in the output folder.
std::string output_path(const Options& o, const std::string& given, const std::string& extension) {
    if (!given.empty()) return given;
    const std::string stem = fs::path(o.rss).stem().string();
    return (fs::path(o.output_dir) / (stem + extension)).string();
}

// The same file, whether or not it exists yet.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    const fs::path pa = fs::weakly_canonical(a, ec1);
    const fs::path pb = fs::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && pa == pb;
}

// Refuses outputs that would overwrite the input or one another.
std::optional<std::string> check_outputs(const korval::RunPaths& p) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"RSA", &p.rsa}, {"sequence", &p.sequence}, {"log", &p.log}, {"differences", &p.differences}};
    for (const auto& [name, path] : outputs) {
        if (same_file(*path, p.rss))
            return std::string("the ") + name + " file " + *path +
                   " is the input file; choose another name or --output-dir";
        if (!p.units.empty() && same_file(*path, p.units))
            return std::string("the ") + name + " file " + *path + " is the unit file";
    }
    for (std::size_t i = 0; i < std::size(outputs); ++i)
        for (std::size_t j = i + 1; j < std::size(outputs); ++j)
            if (same_file(*outputs[i].second, *outputs[j].second))
                return std::string("the ") + outputs[i].first + " and " + outputs[j].first +
                       " files are both " + *outputs[i].second;
    return std::nullopt;
}

// Windows-1252 bytes as UTF-8. The five bytes the code page leaves unused
// show as U+FFFD.
std::string utf8_of(std::string_view bytes) {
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
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        lines.emplace_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// A progress line on the standard error stream, redrawn at most five times
// a second.
class ProgressLine {
public:
    explicit ProgressLine(std::uintmax_t total_bytes) : total_(total_bytes) {}
    void show(const korval::Progress& p) {
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        shown_ = true;
        const double percent =
            total_ == 0 ? 100.0 : 100.0 * static_cast<double>(p.bytes_read) / static_cast<double>(total_);
        std::fprintf(stderr, "\rkorval: %5.1f%%  %lld records read, %d RSA written", percent > 100 ? 100 : percent,
                     static_cast<long long>(p.records_read), p.rsa_written);
        std::fflush(stderr);
    }
    void clear() {
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    std::uintmax_t total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Shows the report of a run that read the whole file, and the error lines
// before it.
void show_report(const std::string& log_text, const korval::RunPaths& p) {
    const std::size_t report = log_text.rfind("FINESS n\xB0 ");
    const std::string_view errors = std::string_view(log_text).substr(0, report == std::string::npos ? 0 : report);
    const std::vector<std::string> error_lines = split_lines(errors);
    std::cout << utf8_of(report == std::string::npos ? log_text : log_text.substr(report));
    if (!error_lines.empty()) {
        std::cout << "\n" << error_lines.size() << " error line" << (error_lines.size() > 1 ? "s" : "")
                  << " in the log, first ones:\n";
        for (std::size_t i = 0; i < error_lines.size() && i < 5; ++i)
            std::cout << "  " << utf8_of(error_lines[i]) << "\n";
    }
    std::cout << "\nOutputs:\n  RSA          " << p.rsa << "\n  sequence     " << p.sequence
              << "\n  differences  " << p.differences << "\n  log          " << p.log << "\n";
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

bool whole_file_read(std::int32_t r) {
    return r == korval::kResultDone || r == korval::kResultStayTooLong || r == korval::kResultRejected;
}

int run(const Options& o) {
    const korval::RunPaths paths{.rss = o.rss,
                                 .rsa = output_path(o, o.rsa, ".rsa"),
                                 .table_dir = o.tables,
                                 .units = o.units,
                                 .sequence = output_path(o, o.sequence, ".seq"),
                                 .log = output_path(o, o.log, ".log"),
                                 .differences = output_path(o, o.differences, ".diff")};
    if (const auto problem = check_outputs(paths)) return usage_error(*problem);
    std::error_code ec;
    if (!o.output_dir.empty() && !fs::exists(o.output_dir, ec)) {
        fs::create_directories(o.output_dir, ec);
        if (ec) return usage_error("cannot create the output folder " + o.output_dir + ": " + ec.message());
    }

    const std::uintmax_t size = fs::file_size(o.rss, ec);
    const bool show_progress = !o.quiet && o.progress && isatty(STDERR_FILENO) && !ec;
    ProgressLine line(ec ? 0 : size);
    korval::RunSettings settings{.config = o.second ? korval::Config::second : korval::Config::current,
                                 .version_text = o.second ? o.version_text : std::string("991"),
                                 .progress = {}};
    if (show_progress) settings.progress = [&line](const korval::Progress& p) { line.show(p); };

    vq9::ModuleEngine engine(o.second ? vq9::EngineBuild::generator_second : vq9::EngineBuild::generator_current);
    korval::BuiltInEngine port(engine);
    const std::int32_t result = korval::run_korval(paths, settings, port);
    line.clear();

    if (o.quiet) {
        if (!whole_file_read(result)) std::cerr << "korval: " << meaning_of(result) << "\n";
        return result;
    }
    const std::string log_text = read_whole(paths.log);
    if (whole_file_read(result)) {
        show_report(log_text, paths);
        std::cout << "\n" << meaning_of(result) << "\n";
    } else {
        const std::vector<std::string> lines = split_lines(log_text);
        if (!lines.empty()) std::cerr << "korval: the log " << paths.log << " says:\n";
        const std::size_t from = lines.size() > 5 ? lines.size() - 5 : 0;
        for (std::size_t i = from; i < lines.size(); ++i) std::cerr << "  " << utf8_of(lines[i]) << "\n";
        std::cerr << "korval: " << meaning_of(result) << "\n";
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const auto error = parse(argc, argv, o)) return usage_error(*error);
    if (o.help) {
        std::cout << kUsage;
        return 0;
    }
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "korval: " << e.what() << "\n";
        return korval::kResultNoStorage;
    }
}
