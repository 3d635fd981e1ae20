#include "private/library.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace korvalp {

namespace {

// RTLD_NOW: a library missing one of its own symbols fails here, not in the
// middle of a stay.
constexpr int kMode = RTLD_NOW | RTLD_LOCAL;

std::string system_error_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Closes a descriptor when it goes, unless released.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Copies the whole of `from` into `to`; false, with the reason, on a failed
// read or write.
bool copy_bytes(int from, int to, std::string& reason) {
    std::array<char, 1 << 16> buffer{};
    while (true) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            reason = system_error_text("read");
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                reason = system_error_text("write");
                return false;
            }
            done += put;
        }
    }
}

// The bytes of a shared library file that its loading reads: up to the end
// of its last loadable segment, past which lie only the sections of tools
// (symbols, debugging information, the section table), often most of the
// file. The whole file when it is not a 64-bit ELF file of this machine or
// its program headers do not lie where they say.
std::uint64_t loaded_extent(int fd, std::uint64_t file_size) {
    Elf64_Ehdr header{};
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return file_size;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0)
        return file_size;
    const std::uint64_t headers_end = header.e_phoff + std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
    if (header.e_phoff < sizeof header || headers_end > file_size) return file_size;
    std::uint64_t extent = headers_end;
    for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        const auto at = static_cast<off_t>(header.e_phoff + std::uint64_t{i} * sizeof segment);
        if (::pread(fd, &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) return file_size;
        if (segment.p_type != PT_LOAD) continue;
        if (segment.p_offset > file_size || segment.p_filesz > file_size - segment.p_offset) return file_size;
        extent = std::max<std::uint64_t>(extent, segment.p_offset + segment.p_filesz);
    }
    return extent;
}

}  // namespace

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), copy_fd_(std::exchange(other.copy_fd_, -1)) {}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        copy_fd_ = std::exchange(other.copy_fd_, -1);
    }
    return *this;
}

LoadedLibrary LoadedLibrary::load(std::string_view file_name, const std::string& folder) {
    const std::string name(file_name);
    if (!folder.empty()) {
        const std::string path = folder + "/" + name;
        if (void* h = dlopen(path.c_str(), kMode)) return LoadedLibrary(h, -1);
    }
    // A name without '/' is looked for through the linker's search.
    return LoadedLibrary(dlopen(name.c_str(), kMode), -1);
}

LoadedLibrary LoadedLibrary::private_copy(std::string& reason) const {
    const std::string from = file();
    if (from.empty()) {
        reason = "the file of the library is not known";
        return {};
    }
    const Descriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) {
        reason = system_error_text(("cannot read " + from).c_str());
        return {};
    }
    const std::string base = from.substr(from.rfind('/') + 1);
    Descriptor copy(::memfd_create((base + " copy").c_str(), MFD_CLOEXEC));
    if (copy.get() < 0) {
        reason = system_error_text("cannot make a memory file");
        return {};
    }
    if (!copy_bytes(source.get(), copy.get(), reason)) {
        reason = "cannot copy " + from + ": " + reason;
        return {};
    }
    // A copy per worker: only what the loader reads is kept in memory.
    struct stat st {};
    if (::fstat(copy.get(), &st) == 0) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        const std::uint64_t extent = loaded_extent(copy.get(), size);
        if (extent < size && ::ftruncate(copy.get(), static_cast<off_t>(extent)) != 0) {
            reason = system_error_text("cannot shorten the copy");
            return {};
        }
    }
    const std::string path = "/proc/self/fd/" + std::to_string(copy.get());
    // An object already known by that name (one a host loaded from a memory
    // file since closed) would be given back in place of the copy.
    if (void* known = dlopen(path.c_str(), kMode | RTLD_NOLOAD)) {
        dlclose(known);
        reason = "the name " + path + " is taken by a loaded object";
        return {};
    }
    void* h = dlopen(path.c_str(), kMode);
    if (h == nullptr) {
        const char* why = dlerror();
        reason = "cannot load a copy of " + from + ": " + (why != nullptr ? why : "unknown reason");
        return {};
    }
    return LoadedLibrary(h, copy.release());
}

std::string LoadedLibrary::file() const {
    link_map* map = nullptr;
    if (handle_ == nullptr || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return {};
    return map->l_name;
}

void* LoadedLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return dlsym(handle_, name);
}

void LoadedLibrary::unload() noexcept {
    if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
    if (copy_fd_ >= 0) ::close(std::exchange(copy_fd_, -1));
}

std::string folder_of(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    const std::string file(info.dli_fname);
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return {};
    return file.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace korvalp
