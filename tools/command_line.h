// The command-line convention every tool follows: --help and --version,
// "--opt=value" as well as "--opt value", unknown options refused as such,
// one exit status for wrong use, and one line on the standard error stream
// that names the problem.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace tools {

// The exit status of every tool when it is used wrongly (unknown option,
// missing or bad argument, a path that does not exist or is of the wrong
// kind). Nothing has been read or written then. It is EX_USAGE of the BSD
// exit codes, apart from every result a tool reports about its work.
inline constexpr int kExitWrongUse = 64;

// The version every tool prints, the project's.
std::string_view version();

// Sets up `app` for the convention: a --version flag, the help flags and a
// footer that lists the exit statuses. `exit_statuses` gives one line per
// status the tool's work may end with, without the wrong-use line, which is
// added.
void follow_convention(CLI::App& app, std::string_view exit_statuses);

// Parses the command line. Returns the exit status when the tool must stop
// at once: 0 after printing the help or the version, kExitWrongUse after one
// line "NAME: problem" and a hint on the standard error stream. Returns
// nothing when the tool goes on.
std::optional<int> parse(CLI::App& app, int argc, char** argv);

// Prints "NAME: problem" and the hint to run --help; returns kExitWrongUse.
int wrong_use(std::string_view name, std::string_view problem);

// Path checks for options and arguments, each with a message that names the
// path and what is wrong with it.
//   existing_file: the path exists and is not a folder ("-" passes, for the
//                  tools that read the standard input).
//   existing_folder: the path exists and is a folder.
//   output_file: the path is not a folder and its folder exists ("-" passes).
//   output_folder: the path is a folder or does not exist yet (the tool
//                  creates it).
CLI::Validator existing_file(bool dash_allowed = false);
CLI::Validator existing_folder();
CLI::Validator output_file(bool dash_allowed = false);
CLI::Validator output_folder();

// Number checks that name what is wanted: a whole number within bounds,
// any whole number of 0 or more, a share from 0 to 1.
CLI::Validator whole_number_between(long long low, long long high);
CLI::Validator whole_number();
CLI::Validator share();

}  // namespace tools
