#include "tools/replacing_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace tools {

namespace {

namespace fs = std::filesystem;

// The permissions a newly created file gets under the process's umask.
mode_t created_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary files not yet committed, for the interrupt handler: fixed
// storage, so that the handler reads it without taking memory or locks.
constexpr std::size_t kSlots = 16;
constexpr std::size_t kPathSize = 4096;
std::array<std::array<char, kPathSize>, kSlots> g_paths{};
std::array<volatile sig_atomic_t, kSlots> g_in_use{};

// The slot that holds `path`, or kSlots when it does not fit.
std::size_t register_temporary(const std::string& path) {
    if (path.size() >= kPathSize) return kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (g_in_use[i] != 0) continue;
        std::memcpy(g_paths[i].data(), path.c_str(), path.size() + 1);
        g_in_use[i] = 1;
        return i;
    }
    return kSlots;
}

void forget_temporary(std::size_t slot) {
    if (slot < kSlots) g_in_use[slot] = 0;
}

// Removes every temporary file not committed, then lets the signal end the
// process as it would have.
extern "C" void remove_temporaries_and_stop(int sig) {
    for (std::size_t i = 0; i < kSlots; ++i)
        if (g_in_use[i] != 0) unlink(g_paths[i].data());
    signal(sig, SIG_DFL);
    raise(sig);
}

// An existing device, pipe or socket: a file with no contents of its own
// to replace. Links are followed, so a link to /dev/null is one too.
bool names_a_device_or_pipe(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

void remove_temporaries_on_interrupt() {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = remove_temporaries_and_stop;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    fail_writes_past_the_size_limit();
}

void fail_writes_past_the_size_limit() { signal(SIGXFSZ, SIG_IGN); }

HeldInterrupts::HeldInterrupts() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
}

HeldInterrupts::~HeldInterrupts() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

ReplacingFile::ReplacingFile(fs::path path) : path_(std::move(path)) {
    if (names_a_device_or_pipe(path_)) {
        temporary_ = path_;
        in_place_ = true;
        done_ = true;  // nothing to remove
        return;
    }
    const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
    // A name that starts with a dot, so that a listing of the outputs does
    // not show it, and that ends with the random part mkstemp fills.
    std::string pattern = (folder / ("." + path_.filename().string() + ".part-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create a file in " + folder.string());
    fchmod(fd, created_file_mode());
    close(fd);
    temporary_ = name.data();
    const std::size_t slot = register_temporary(temporary_.string());
    slot_ = slot < kSlots ? slot : kNoSlot;
}

ReplacingFile::~ReplacingFile() {
    forget_temporary(slot_);
    slot_ = kNoSlot;
    if (done_) return;
    std::error_code ec;
    fs::remove(temporary_, ec);
}

bool ReplacingFile::commit(std::string& error) { return in_place_ || keep_as(path_, error); }

bool ReplacingFile::keep_as(const fs::path& other, std::string& error) {
    if (in_place_) {
        error = path_.string() + " is not a regular file: nothing is kept under another name";
        return false;
    }
    // A rename over the old file, not an exchange of names and a removal:
    // file systems such as ext4 then start writing the new file's pages to disk, as
    // for any file replaced in place, so that a power loss soon after leaves
    // the old or the new whole output, not an empty new one with the old
    // one gone.
    if (std::rename(temporary_.c_str(), other.c_str()) != 0) {
        error = "cannot rename " + temporary_.string() + " to " + other.string() + ": " + std::strerror(errno);
        return false;
    }
    done_ = true;
    forget_temporary(slot_);
    slot_ = kNoSlot;
    return true;
}

bool replace_file(const fs::path& path, std::string_view bytes, std::string& error) {
    try {
        ReplacingFile file(path);
        FILE* out = std::fopen(file.temporary().c_str(), "wb");
        if (out == nullptr) {
            error = "cannot write " + file.temporary().string() + ": " + std::strerror(errno);
            return false;
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        const bool closed = std::fclose(out) == 0;
        if (!written || !closed) {
            error = "cannot write " + path.string() + ": " + std::strerror(errno);
            return false;
        }
        return file.commit(error);
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
}

}  // namespace tools
