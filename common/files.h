// RAII handles for files: every path that opens something closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace common {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` with the fopen `mode`; null when it cannot be opened.
inline UniqueFile open_file(const std::string& path, const char* mode) {
    return UniqueFile(std::fopen(path.c_str(), mode));
}

// Whether `path` can be opened for reading now. The open does not wait: a
// named pipe in a file's place answers at once instead of holding the caller
// until some writer comes (what the file holds is for its reader to judge).
bool can_open_for_reading(const std::string& path);

// For output files: false when buffered bytes never reached the file.
[[nodiscard]] inline bool close_checked(UniqueFile& f) {
    if (!f) return true;
    const bool written = std::fflush(f.get()) == 0 && !std::ferror(f.get());
    return std::fclose(f.release()) == 0 && written;
}

// Which file a path named when it was read: another file, or the same file
// rewritten, differs in one of these.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path` now; nothing when there is none.
std::optional<FileIdentity> identity_on_disk(const std::string& path);

// A whole file read into memory that this object owns. Table files are read
// so, not mapped: a mapped file that another process truncates raises SIGBUS
// at the next read, and one rewritten in place changes under its reader,
// while a copy stays what was read whatever happens to the file. They are
// small (a checked table stays under a million bytes).
class FileInMemory {
public:
    // Reads the regular file at `path` up to its end; false when it cannot be
    // opened or read, is no regular file, or changed under every read: a
    // file whose identity differs after the read from before it (a copy
    // being written over it) is read again, a few times at most.
    bool open(const std::string& path);
    void close() noexcept;
    bool is_open() const { return open_; }
    std::span<const std::uint8_t> bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    // The file the bytes were read from, as it was before the read.
    const FileIdentity& identity() const { return identity_; }

private:
    std::vector<std::uint8_t> bytes_;
    FileIdentity identity_;
    bool open_ = false;
};

}  // namespace common
