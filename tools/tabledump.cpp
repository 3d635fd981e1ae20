// tabledump: reads a table set back into its JSON source, or shows it for
// people (--view), or shows everything the tables say of one code (--code).
#include <cstdio>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/command_line.h"
#include "tools/replacing_file.h"
#include "tools/table_view.h"
#include "tools/tablekit/tablekit.h"

namespace {

constexpr std::string_view kExitStatuses =
    "  0   the source (or the view) was written\n"
    "  1   a table is damaged, or the output could not be written\n"
    "  2   the tables do not hold the code of --code\n";

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    // The dash stands for the standard output, so leaving out OUTPUT.json and giving "-" come to
    // the same.
    std::string output = "-";
    bool view = false;
    // An empty string means that --code was not given. When both --code and --view are given, the
    // code wins, because it is tested first.
    std::string code;
    CLI::App app{"", "tabledump"};
    app.description(
        "Reads the table files of TABLE_DIR and writes their source, in the format\n"
        "that tablebuild reads, to OUTPUT.json or to the standard output. Files that\n"
        "are absent are left out; a damaged file is an error. An OUTPUT.json that\n"
        "exists is replaced only once the whole source is written. That source is\n"
        "what tablebuild reads back into the same bytes; --view and --code show the\n"
        "set for people instead: the tree with opcodes by name and operands in\n"
        "words, the row columns with the nodes that test them, the GHS records, or\n"
        "every row and flag of one code.");
    tools::follow_convention(app, kExitStatuses);
    app.add_option("TABLE_DIR", dir, "the folder of the table files")
        ->required()
        ->type_name("")
        ->check(tools::existing_folder());
    app.add_option("OUTPUT.json", output, "the file to write; - or nothing: the standard output")
        ->type_name("")
        ->check(tools::output_file(/*dash_allowed=*/true));
    app.add_flag("--view", view, "the set labelled for people instead of its source");
    app.add_option("--code", code, "every row and flag of this diagnosis or act code (I504, DDMA001, K483)")
        ->type_name("CODE");
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    tools::fail_writes_past_the_size_limit();

    std::string text;
    try {
        // The whole set is read in every mode, so a damaged file ends even a --code query that
        // concerns another table.
        const nlohmann::json source = tablekit::dump_table_set(dir);
        if (!code.empty()) {
            const std::optional<std::string> shown = tools::code_view(source, code);
            if (!shown) {
                std::fprintf(stderr, "tabledump: the tables of %s do not hold the code %s\n", dir.c_str(), code.c_str());
                // Status 2 keeps a code that is not held apart from a damaged table, so that a
                // script can tell the two.
                return 2;
            }
            text = *shown;
        } else {
            // dump(2) indents by two spaces and ends without a line break, hence the one added
            // here.
            text = view ? tools::table_set_view(source) : source.dump(2) + "\n";
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tabledump: %s\nCheck that %s is a table directory and that its files are whole.\n",
                     e.what(), dir.c_str());
        return 1;
    }
    if (output == "-") {
        // fwrite may only fill the buffer of stdout, so a full disk can first show at the flush;
        // both results are needed before success is reported.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "tabledump: cannot write to the standard output\n");
            return 1;
        }
        return 0;
    }
    // The text is complete by now, so no failure in reading the tables can touch an existing
    // output file.
    std::string error;
    if (!tools::replace_file(output, text, error)) {
        std::fprintf(stderr, "tabledump: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
