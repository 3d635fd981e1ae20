// tabledump: reads a table set back into its JSON source.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/tablekit/tablekit.h"

namespace {

constexpr const char* kUsage =
    "usage: tabledump TABLE_DIR [OUTPUT.json]\n"
    "\n"
    "Reads the table files of TABLE_DIR and writes their source, in the format that\n"
    "tablebuild reads, to OUTPUT.json or to the standard output. Files that are absent\n"
    "are left out; a damaged file is an error.\n"
    "Exit status: 0 written, 1 a table or the output is at fault, 2 wrong usage.\n";

int usage_error(const char* why) {
    std::fprintf(stderr, "tabledump: %s\n\n%s", why, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 2 && argc != 3) return usage_error("expected a table directory and at most one output file");
    const std::string dir = argv[1];

    std::string text;
    try {
        // The whole text is built in memory before an output is opened, so a damaged table ends
        // the run while an existing OUTPUT.json still has its old content. The added newline ends
        // the last line, which the JSON writer leaves open.
        text = tablekit::dump_table_set(dir).dump(2) + "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabledump: %s\nCheck that %s is a table directory and that its files are whole.\n",
                     e.what(), dir.c_str());
        return 1;
    }
    if (argc == 2) {
        // Standard output is buffered and may fail as late as the flush, so status 0 needs both
        // the full count and a flush that succeeded.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tabledump: cannot write to the standard output\n");
            return 1;
        }
        return 0;
    }
    const std::string output = argv[2];
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test brings out errors in the last buffered bytes. A failed open leaves
    // the stream in its failed state too, so the one test below covers opening, writing and
    // closing.
    out.close();
    if (!out) {
        std::fprintf(stderr, "tabledump: cannot write %s; check that its directory exists and is writable\n",
                     output.c_str());
        return 1;
    }
    return 0;
}
