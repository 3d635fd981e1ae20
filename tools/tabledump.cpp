// tabledump: reads a table set back into its JSON source.
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/command_line.h"
#include "tools/replacing_file.h"
#include "tools/tablekit/tablekit.h"

namespace {

constexpr std::string_view kExitStatuses =
    "  0   the source was written\n"
    "  1   a table is damaged, or the output could not be written\n";

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string output = "-";
    CLI::App app{"", "tabledump"};
    app.description(
        "Reads the table files of TABLE_DIR and writes their source, in the format\n"
        "that tablebuild reads, to OUTPUT.json or to the standard output. Files that\n"
        "are absent are left out; a damaged file is an error. An OUTPUT.json that\n"
        "exists is replaced only once the whole source is written.");
    tools::follow_convention(app, kExitStatuses);
    app.add_option("TABLE_DIR", dir, "the folder of the table files")
        ->required()
        ->type_name("")
        ->check(tools::existing_folder());
    app.add_option("OUTPUT.json", output, "the file to write; - or nothing: the standard output")
        ->type_name("")
        ->check(tools::output_file(/*dash_allowed=*/true));
    if (const auto status = tools::parse(app, argc, argv)) return *status;

    std::string text;
    try {
        text = tablekit::dump_table_set(dir).dump(2) + "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabledump: %s\nCheck that %s is a table directory and that its files are whole.\n",
                     e.what(), dir.c_str());
        return 1;
    }
    if (output == "-") {
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tabledump: cannot write to the standard output\n");
            return 1;
        }
        return 0;
    }
    std::string error;
    if (!tools::replace_file(output, text, error)) {
        std::fprintf(stderr, "tabledump: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
