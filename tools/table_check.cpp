#include "tools/table_check.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "engine/code_catalogue.h"
#include "engine/codes.h"
#include "engine/tables.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// The table files in the order the engine opens them.
constexpr std::array<std::string_view, 5> kTableFiles = {vq9::kGhsFile, vq9::kTreeFile, vq9::kCdamFile,
                                                        vq9::kCcamFile, vq9::kDiagFile};

std::string with_slash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// The engine's verdict on a directory holding the first `count` table files
// of `dir` (as links): the engine stops at the first file it cannot use, so
// the first count whose verdict is "damaged" names the damaged file.
vq9::TableStatus open_first(const fs::path& dir, std::size_t count, const fs::path& scratch) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directory(scratch, ec);
    for (std::size_t i = 0; i < count; ++i)
        fs::create_symlink(fs::absolute(dir / kTableFiles[i], ec), scratch / kTableFiles[i], ec);
    vq9::TableSet set;
    return set.open(with_slash(scratch.string()));
}

// The damaged file of a set the engine refuses as damaged; empty when it
// cannot be told.
std::string_view damaged_file(const fs::path& dir) {
    std::error_code ec;
    const fs::path scratch = fs::temp_directory_path(ec) / ("vq-table-check-" + std::to_string(::getpid()));
    if (ec) return {};
    std::string_view found;
    for (std::size_t count = 1; count <= kTableFiles.size() && found.empty(); ++count)
        if (open_first(dir, count, scratch) == vq9::TableStatus::corrupt) found = kTableFiles[count - 1];
    fs::remove_all(scratch, ec);
    return found;
}

}  // namespace

std::optional<std::string> table_set_problem(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return "the table directory " + dir + " does not exist or is not a folder";
    std::string missing;
    for (const std::string_view name : kTableFiles) {
        const fs::path file = fs::path(dir) / name;
        if (fs::is_regular_file(file, ec)) continue;
        missing += (missing.empty() ? "" : ", ") + std::string(name);
    }
    if (!missing.empty()) return "the table directory " + dir + " lacks " + missing;

    vq9::TableSet set;
    switch (set.open(with_slash(dir))) {
        case vq9::TableStatus::ok:
            return std::nullopt;
        case vq9::TableStatus::corrupt: {
            const std::string_view file = damaged_file(dir);
            return "the tables in " + dir + " are damaged: " +
                   (file.empty() ? std::string("a table file") : std::string(file)) + " fails its integrity check";
        }
        case vq9::TableStatus::missing:
            break;
    }
    return "the tables in " + dir + " cannot be used: " +
           std::string(vq9::code_meaning(vq9::CodeKind::general, vq9::kCodeMissingTable)) +
           " (or ccamcara.tab is damaged)";
}

}  // namespace tools
