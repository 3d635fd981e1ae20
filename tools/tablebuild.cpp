// tablebuild: writes a table set from its JSON source.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/tablekit/tablekit.h"

namespace {

// Goes to the standard output with status 0 when help is asked for, and to the standard error
// after the reason when the arguments are wrong.
constexpr const char* kUsage =
    "usage: tablebuild SOURCE.json OUTPUT_DIR\n"
    "\n"
    "Writes the classification table files (ghsinfo.tab, arbredec.tab, actecara.tab,\n"
    "ccamcara.tab, diag10cr.tab) and, when the source has \"geography\", codegeog.tab\n"
    "into OUTPUT_DIR, which is created when missing. The source format is described\n"
    "at the top of tools/tablekit/tablekit.h; // and /* */ comments are allowed.\n"
    "Exit status: 0 written, 1 the source or the output is at fault, 2 wrong usage.\n";

// Returns the exit status as well as printing, so that main can report and leave in one statement.
int usage_error(const char* why) {
    std::fprintf(stderr, "tablebuild: %s\n\n%s", why, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc != 3) return usage_error("expected a source file and an output directory");
    const std::string source_path = argv[1];
    const std::string output_dir = argv[2];

    std::ifstream in(source_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tablebuild: cannot open the source %s; check the path\n", source_path.c_str());
        return 1;
    }
    std::ostringstream text;
    // An empty file puts no characters into the buffer; the parser then gets an empty text and the
    // run ends with the JSON message below and status 1.
    text << in.rdbuf();

    nlohmann::json source;
    try {
        // The null argument stands for no parser callback, and the true after it makes the parser
        // throw on bad input, which the handler below depends on.
        source = nlohmann::json::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
    } catch (const nlohmann::json::parse_error& e) {
        std::fprintf(stderr, "tablebuild: %s is not valid JSON: %s\n", source_path.c_str(), e.what());
        return 1;
    }
    try {
        // std::invalid_argument is itself a std::exception, so its handler has to stand first. It
        // takes the faults that name an entry of the source; whatever remains, such as a file that
        // cannot be written, gets the message about the output directory.
        tablekit::build_table_set(source, output_dir);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "tablebuild: %s: %s\nFix the entry named above and run again.\n",
                     source_path.c_str(), e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tablebuild: cannot write the tables into %s: %s\n", output_dir.c_str(), e.what());
        return 1;
    }
    return 0;
}
