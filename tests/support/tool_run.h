// Runs a program of the build as a person would, for the tests of the tools.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace testsupport {

struct CommandRun {
    int status = -1;  // the exit status, -1 when the program did not exit
    std::string out;  // its standard output
    std::string err;  // its standard error
};

// Runs build/bin/`tool` with `args` (already quoted for the shell), its
// standard input empty; its outputs pass through files of `dir`.
CommandRun run_tool(const TempDir& dir, const std::string& tool, const std::string& args);

}  // namespace testsupport
