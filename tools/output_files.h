// What the generator commands do with their outputs besides writing them
// through tools::ReplacingFile: the names a failed run keeps, whether two
// paths name one file, and the final names put back into a file that named
// the temporary ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// `path` with `tag` put before its extension: march.log -> march.failed.log.
std::string tagged(const std::string& path, std::string_view tag);

// The same file, whether or not it exists yet: two existing files by their
// device and inode, so that a hard link to the input is caught as well as a
// symbolic one; two files still to be made by their resolved paths. A device
// or a pipe takes what is written into it and may stand for several outputs
// (/dev/null for all of them).
bool same_file(const std::string& a, const std::string& b);

// The last lines of a file: at most about kTailBytes, from the start of a
// line, with the offset where they start.
struct FileTail {
    std::uintmax_t offset = 0;
    std::string text;
};
inline constexpr std::uintmax_t kTailBytes = 1 << 16;
FileTail read_tail(const std::filesystem::path& path);

// Every occurrence of `from` in `text` replaced by `to`.
void replace_all(std::string& text, const std::string& from, const std::string& to);

// A run writes into temporary files and names them in what it writes (its
// report, the message that ends it); the file `path` shall name the final
// ones: each (temporary, final) pair is replaced in its last lines, the
// only ones that name paths, so that a file of error lines running to
// megabytes is not read whole. Nothing is done when no path is named.
// False when the file could not be rewritten (it cannot be opened, or grow):
// it then holds its old lines, naming the temporary files.
bool name_final_paths(const std::filesystem::path& path,
                      const std::vector<std::pair<std::string, std::string>>& temporary_and_final);

}  // namespace tools
