// tablebuild: writes a table set from its JSON source.
//
// The set is built in a temporary folder beside OUTPUT_DIR and its files are
// then moved into OUTPUT_DIR one by one, so that a source at fault leaves
// OUTPUT_DIR as it was, never half a set.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/command_line.h"
#include "tools/replacing_file.h"
#include "tools/tablekit/tablekit.h"

namespace {

namespace fs = std::filesystem;

// Damaged JSON, a refused entry and a failed write all share status 1; only the message on stderr
// tells them apart.
constexpr std::string_view kExitStatuses =
    "  0   the table set was written\n"
    "  1   the source is not valid, or the set could not be written\n";

// A folder beside `dir`, removed with what it holds when it goes.
class ScratchFolder {
public:
    // For an output of out/tables the pattern is "out/.tables.part-XXXXXX"; a bare name such as
    // tables has no parent, so "." stands in. Being beside the target keeps the later renames
    // within one parent folder, where a rename moves a file without copying its bytes.
    explicit ScratchFolder(const fs::path& dir) {
        const fs::path parent = dir.has_parent_path() ? dir.parent_path() : fs::path(".");
        std::string pattern = (parent / ("." + dir.filename().string() + ".part-XXXXXX")).string();
        // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
        // ends in a null byte.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "cannot create a folder in " + parent.string());
        path_ = name.data();
    }
    // The error_code overload keeps remove_all from throwing, which matters when this runs while
    // an exception is already unwinding.
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would be a second owner, and the first of the two to go would remove the folder under
    // the other.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Builds the set into a scratch folder, then moves its files into `output`.
void build_into(const nlohmann::json& source, const fs::path& output) {
    // A trailing slash has to go first: the filename of "dir/" is empty and its parent is "dir",
    // so the scratch folder would land inside the target instead of beside it.
    fs::path target = output;
    while (!target.empty() && target.filename().empty()) target = target.parent_path();  // "dir/" -> "dir"
    // This also makes the missing parents, and the scratch folder needs the direct parent to
    // exist.
    fs::create_directories(target);
    const ScratchFolder scratch(target);
    tablekit::build_table_set(source, scratch.path());
    // Reached only when the whole set was built, since a fault throws before this. A rename
    // replaces a file of the same name, while other files in the target stay.
    for (const auto& entry : fs::directory_iterator(scratch.path())) fs::rename(entry.path(), target / entry.path().filename());
}

}  // namespace

int main(int argc, char** argv) {
    std::string source_path;
    std::string output_dir;
    CLI::App app{"", "tablebuild"};
    app.description(
        "Writes the classification table files (ghsinfo.tab, arbredec.tab, actecara.tab,\n"
        "ccamcara.tab, diag10cr.tab) and, when the source has \"geography\", codegeog.tab\n"
        "into OUTPUT_DIR, which is created when missing. The source format is described\n"
        "at the top of tools/tablekit/tablekit.h; // and /* */ comments are allowed.\n"
        "A source at fault leaves OUTPUT_DIR as it was.");
    tools::follow_convention(app, kExitStatuses);
    app.add_option("SOURCE", source_path, "the JSON source of the table set")
        ->required()
        ->type_name("")
        ->check(tools::existing_file());
    app.add_option("OUTPUT_DIR", output_dir, "the folder of the table files")
        ->required()
        ->type_name("")
        ->check(tools::output_folder());
    if (const auto status = tools::parse(app, argc, argv)) return *status;
    tools::fail_writes_past_the_size_limit();

    std::ifstream in(source_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tablebuild: cannot open the source %s; check the path\n", source_path.c_str());
        return 1;
    }
    // An empty source leaves the text empty, which the parser then reports as invalid JSON.
    std::ostringstream text;
    text << in.rdbuf();

    nlohmann::json source;
    try {
        source = nlohmann::json::parse(text.str(), nullptr, true, /*ignore_comments=*/true);
    } catch (const nlohmann::json::parse_error& e) {
        std::fprintf(stderr, "tablebuild: %s is not valid JSON: %s\n", source_path.c_str(), e.what());
        return 1;
    }
    try {
        // std::invalid_argument must be caught before std::exception, its base; it marks a fault
        // in the source, so the advice printed differs from that for a failed write.
        build_into(source, output_dir);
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
