// The check that no output of a run names its input, or another output,
// made before any file is created, so that a run can never truncate what it
// was asked to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "generator/run.h"

namespace korval {

// What a path names, for the comparison: the device and inode of an
// existing regular file, or, for a path that names nothing yet, the device
// and inode of its folder with its last name. Nothing for a device, a pipe or
// a folder (writing "/dev/null" for several outputs is fine), nor for a path
// whose folder does not exist (creating it then fails on its own).
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string name;  // empty for an existing file
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> identity_of(const std::string& path);

// Two paths of a run that name one file: an output and the input (or the
// unit file, or an earlier output).
struct PathClash {
    std::string output;
    std::string other;
};

// The first clash among the paths of a run: each output (log, RSA,
// differences, sequence numbers, in the order they are created) against the
// RSS file, the unit file and the outputs before it.
std::optional<PathClash> find_path_clash(const RunPaths& paths);

}  // namespace korval
