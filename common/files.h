// RAII handles for files: every path that opens something closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace common {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` with the fopen `mode`; null when it cannot be opened.
inline UniqueFile open_file(const std::string& path, const char* mode) {
    return UniqueFile(std::fopen(path.c_str(), mode));
}

// For output files: false when buffered bytes never reached the file.
[[nodiscard]] inline bool close_checked(UniqueFile& f) {
    if (!f) return true;
    const bool written = std::fflush(f.get()) == 0 && !std::ferror(f.get());
    return std::fclose(f.release()) == 0 && written;
}

// A whole file mapped read-only. The table files are read through maps so that
// a look-up is a few memory reads instead of a seek and a read system call per
// field; the kernel brings in only the pages a look-up touches, so nothing is
// loaded whole. A table file that another process truncates while it is mapped
// would raise SIGBUS on the next look-up: table sets are read-only files
// delivered with each classification version and are not rewritten in place.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    // Maps `path`; false when it cannot be opened or mapped. An empty file maps
    // to an empty span.
    bool open(const std::string& path);
    void close() noexcept;
    bool is_open() const { return open_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool open_ = false;
};

}  // namespace common
