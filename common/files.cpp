#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace common {
namespace {

// How often a file that changes while it is read is read again before it
// counts as unreadable: a copy over a file takes moments.
constexpr int kReadAttempts = 3;

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Closes a descriptor on every path.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

enum class ReadOutcome { read, failed, changing };

// One read of the whole file, up to its end whatever its size said.
ReadOutcome read_once(const std::string& path, std::vector<std::uint8_t>& bytes, FileIdentity& identity) {
    // Without waiting: a named pipe put in a file's place would otherwise
    // hold the open until some writer came. Reads of a regular file are the
    // same with or without O_NONBLOCK.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return ReadOutcome::failed;
    struct stat before {};
    if (::fstat(file.fd, &before) != 0 || !S_ISREG(before.st_mode)) return ReadOutcome::failed;
    bytes.resize(static_cast<std::size_t>(before.st_size));
    std::size_t filled = 0;
    for (;;) {
        // Room for more than the size said: a file that grew shows here.
        if (filled == bytes.size()) bytes.resize(bytes.size() + std::max<std::size_t>(bytes.size() / 2, 4096));
        const ssize_t got = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ReadOutcome::failed;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    struct stat after {};
    if (::fstat(file.fd, &after) != 0) return ReadOutcome::failed;
    identity = identity_of(before);
    if (identity_of(after) != identity || filled != static_cast<std::size_t>(before.st_size))
        return ReadOutcome::changing;
    return ReadOutcome::read;
}

}  // namespace

bool can_open_for_reading(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    return file.fd >= 0;
}

std::optional<FileIdentity> identity_on_disk(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return identity_of(st);
}

bool FileInMemory::open(const std::string& path) {
    close();
    ReadOutcome read = ReadOutcome::changing;
    for (int attempt = 0; attempt < kReadAttempts && read == ReadOutcome::changing; ++attempt)
        read = read_once(path, bytes_, identity_);
    if (read != ReadOutcome::read) {
        close();
        return false;
    }
    open_ = true;
    return true;
}

void FileInMemory::close() noexcept {
    bytes_ = std::vector<std::uint8_t>{};
    identity_ = FileIdentity{};
    open_ = false;
}

}  // namespace common
