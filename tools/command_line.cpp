/*
 * Gives command-line tools one way to read options, check arguments and report wrong use, on top
 * of CLI11. A tool prepares its app with follow_convention and then calls parse, which returns an
 * exit status when the program should end and nothing when it may go on. The validators are
 * attached to options and run inside the library's parse; each returns an empty text for a good
 * value or the message for a bad one, which parse prints through wrong_use. They only look at
 * paths and texts, and create or open nothing.
 */
#include "tools/command_line.h"

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace tools {

namespace {

namespace fs = std::filesystem;

// The exit status line of the footer for wrong use.
constexpr std::string_view kWrongUseLine =
    "  64  wrong use: an unknown option, a missing or bad argument, a path that\n"
    "      does not exist or is of the wrong kind; nothing was read or written\n";

// Why a path cannot be examined, or an empty text when it can.
std::string examine(const std::string& path, fs::file_status& status) {
    // The error-code form does not throw. A missing path is not treated as a failure here: the
    // status says so, and each validator decides whether that is allowed and words its own
    // message.
    std::error_code ec;
    status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return "cannot examine " + path + ": " + ec.message();
    return {};
}

// The first option of the command line that `app` does not know, so that
// it is named as such before any argument is checked. Values of options are
// skipped, whatever they look like.
std::optional<std::string> unknown_option(const CLI::App& app, int argc, char** argv) {
    // True when the next argument is the value of the option just seen: in "--low -5" the "-5" is
    // passed over and not taken for an option.
    bool value_next = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (value_next) {
            value_next = false;
            continue;
        }
        // After "--" the rest are plain arguments. A lone "-" is also one, which the length check
        // below lets pass.
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-') continue;
        const bool long_name = arg[1] == '-';
        // "--format=csv" is looked up as "--format" and "-ofile" as "-o"; the same difference
        // decides below whether the value is already attached.
        const std::string name(long_name ? arg.substr(0, arg.find('=')) : arg.substr(0, 2));
        const CLI::Option* option = app.get_option_no_throw(name);
        if (option == nullptr) return name;
        const bool value_attached = long_name ? arg.find('=') != std::string_view::npos : arg.size() > 2;
        // Flags expect no value, so the argument after them is examined as usual.
        value_next = !value_attached && option->get_items_expected_min() > 0;
    }
    return std::nullopt;
}

// The width of the column of option names in the help, and of the lines.
constexpr std::size_t kNameColumn = 28;
constexpr std::size_t kLineWidth = 80;

// `text` as lines of at most `width` characters, broken at blanks; the line
// breaks it had are taken as blanks.
std::string wrapped(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t line = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \n", at);
        if (start == std::string_view::npos) break;
        // For the last word the search finds nothing and returns the largest value, which is cut
        // down to the end of the text.
        const std::size_t end = std::min(text.find_first_of(" \n", start), text.size());
        const std::string_view word = text.substr(start, end - start);
        // The 1 is the blank before the word: at width 10, "alpha beta" fits with 5 + 1 + 4. A
        // word longer than the width stands whole on a line of its own.
        if (line > 0 && line + 1 + word.size() > width) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            ++line;
        }
        out += word;
        line += word.size();
        at = end;
    }
    return out;
}

}  // namespace

std::string_view version() { return VQ_VERSION; }

// To be called before parse, which relies on the extras being collected. The tool's own status
// lines come before the shared one for 64, so they must end in a line break.
void follow_convention(CLI::App& app, std::string_view exit_statuses) {
    app.set_help_flag("-h,--help", "show this help and exit");
    app.set_version_flag("--version", std::string(app.get_name()) + " " + std::string(version()),
                         "show the version and exit");
    app.footer("Exit status:\n" + std::string(exit_statuses) + std::string(kWrongUseLine));
    // Extras are collected rather than refused by the library, so that the
    // message can tell an unknown option from a stray argument.
    app.allow_extras();
    app.get_formatter()->column_width(kNameColumn);
}

// Returns the status so that a caller can print the message and leave in one statement.
int wrong_use(std::string_view name, std::string_view problem) {
    std::cerr << name << ": " << problem << "\nRun '" << name << " --help' for the options.\n";
    return kExitWrongUse;
}

// Unknown options are looked for before the library parses, so they are reported even next to
// --help. The help and version exceptions derive from ParseError in CLI11, so they must be caught
// before it or they would end as wrong use.
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    // The help fits in a terminal of 80 columns.
    for (CLI::Option* option : app.get_options())
        option->description(wrapped(option->get_description(), kLineWidth - kNameColumn - 2));
    if (const auto unknown = unknown_option(app, argc, argv)) return wrong_use(app.get_name(), "unknown option " + *unknown);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        return wrong_use(app.get_name(), e.what());
    }
    const std::vector<std::string> extras = app.remaining();
    if (!extras.empty()) {
        const std::string& first = extras.front();
        // A lone "-" counts as an argument, so only longer texts are called options.
        if (first.size() > 1 && first[0] == '-')
            return wrong_use(app.get_name(), "unknown option " + first.substr(0, first.find('=')));
        return wrong_use(app.get_name(), "unexpected argument '" + first + "'");
    }
    return std::nullopt;
}

// The lambda holds dash_allowed by value, since it is run long after this function has returned.
// Whatever exists and is not a folder passes, so a pipe or a device is accepted too.
CLI::Validator existing_file(bool dash_allowed) {
    return CLI::Validator(
        [dash_allowed](std::string& path) -> std::string {
            if (dash_allowed && path == "-") return {};
            if (path.empty()) return "an empty path is not a file";
            fs::file_status status;
            if (std::string problem = examine(path, status); !problem.empty()) return problem;
            if (!fs::exists(status)) return "no such file: " + path;
            if (fs::is_directory(status)) return path + " is a folder, not a file";
            return {};
        },
        "");
}

CLI::Validator existing_folder() {
    return CLI::Validator(
        [](std::string& path) -> std::string {
            if (path.empty()) return "an empty path is not a folder";
            fs::file_status status;
            if (std::string problem = examine(path, status); !problem.empty()) return problem;
            if (!fs::exists(status)) return "no such folder: " + path;
            if (!fs::is_directory(status)) return path + " is a file, not a folder";
            return {};
        },
        "");
}

// The file itself may be missing or already there, but its folder must exist, so a bad path is
// refused before any work is done.
CLI::Validator output_file(bool dash_allowed) {
    return CLI::Validator(
        [dash_allowed](std::string& path) -> std::string {
            if (dash_allowed && path == "-") return {};
            if (path.empty()) return "an empty path cannot be written";
            fs::file_status status;
            if (std::string problem = examine(path, status); !problem.empty()) return problem;
            if (fs::is_directory(status)) return path + " is a folder, not a file";
            const fs::path parent = fs::path(path).parent_path();
            // A bare file name has no parent and goes to the current folder.
            if (parent.empty()) return {};
            fs::file_status parent_status;
            if (std::string problem = examine(parent.string(), parent_status); !problem.empty()) return problem;
            if (!fs::exists(parent_status)) return "no such folder: " + parent.string() + " (for " + path + ")";
            if (!fs::is_directory(parent_status)) return parent.string() + " is a file, not a folder (for " + path + ")";
            return {};
        },
        "");
}

// Differs from existing_folder in that a missing path is accepted.
CLI::Validator output_folder() {
    return CLI::Validator(
        [](std::string& path) -> std::string {
            if (path.empty()) return "an empty path is not a folder";
            fs::file_status status;
            if (std::string problem = examine(path, status); !problem.empty()) return problem;
            if (fs::exists(status) && !fs::is_directory(status)) return path + " is a file, not a folder";
            return {};
        },
        "");
}

// Both limits are allowed values. from_chars stops at the first character that does not fit, so
// the check on the end refuses "12a"; a number too large for the type comes back as an error.
CLI::Validator whole_number_between(long long low, long long high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            long long value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
                return "needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                       ", not '" + text + "'";
            return {};
        },
        "");
}

// As the type is unsigned, from_chars takes no minus sign and "-1" is refused.
CLI::Validator whole_number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            unsigned long long value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size())
                return "needs a whole number, not '" + text + "'";
            return {};
        },
        "");
}

// stod throws on text without a number, and reads only the 0.5 of "0.5x", which the length check
// catches. The range test is written as a negation so that a NaN, which fails both comparisons, is
// refused.
CLI::Validator share() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            std::size_t used = 0;
            double value = -1;
            try {
                value = std::stod(text, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (text.empty() || used != text.size() || !(value >= 0.0 && value <= 1.0))
                return "needs a share from 0 to 1, not '" + text + "'";
            return {};
        },
        "");
}

}  // namespace tools
