/*
 * Two paths clash when they reach the same file, however they are spelled: each is reduced to
 * device, inode and, for a file still to be created, its name. The inputs are recorded first, then
 * each output is compared with all paths before it.
 */
#include "generator/path_clash.h"

#include <sys/stat.h>

#include <array>
#include <utility>

namespace korval {

std::optional<FileIdentity> identity_of(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return std::nullopt;
        // stat() follows symbolic links, so a link and its target, or two hard links, compare
        // equal.
        return FileIdentity{st.st_dev, st.st_ino, {}};
    }
    // A file still to be created: its folder and its name. A path ending with
    // '/' names a folder, which no output can be.
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // "a/b" gives "a", "b" gives "." and "/b" gives "/", where the plain prefix would be empty.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, name};
}

std::optional<PathClash> find_path_clash(const RunPaths& paths) {
    struct Named {
        const std::string* path;
        std::optional<FileIdentity> id;
    };
    const std::array<const std::string*, 4> outputs{&paths.log, &paths.rsa, &paths.differences, &paths.sequence};
    // Two inputs and four outputs fill this exactly; another path needs a larger array.
    std::array<Named, 6> seen{};
    std::size_t count = 0;
    for (const std::string* input : {&paths.rss, &paths.units}) seen[count++] = Named{input, identity_of(*input)};
    for (const std::string* output : outputs) {
        const std::optional<FileIdentity> id = identity_of(*output);
        if (id) {
            for (std::size_t i = 0; i < count; ++i)
                if (seen[i].id && *seen[i].id == *id) return PathClash{*output, *seen[i].path};
        }
        seen[count++] = Named{output, id};
    }
    return std::nullopt;
}

}  // namespace korval
