/*
 * Runs a built program through the shell, collecting its exit status and both outputs by way of
 * two files in the caller's directory.
 */
#include "tests/support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

CommandRun run_tool(const TempDir& dir, const std::string& tool, const std::string& args) {
    const std::filesystem::path out = dir.file(".stdout"), err = dir.file(".stderr");
    const std::string command = std::string(VQ_BUILD_DIR) + "/bin/" + tool + " " + args + " </dev/null >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    CommandRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    // Removed once read, so that a test listing the directory doesn't find them.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

}  // namespace testsupport
