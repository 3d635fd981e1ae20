// An output that replaces its file only when it is whole: the work is
// written into a temporary file beside the final one, which is renamed over
// it on commit(). Until then the old file, when there is one, stays as it
// was; a temporary file not committed is removed. The rename is atomic on
// one file system, and the temporary file lies in the final file's folder
// for that reason.
//
// A path that names a device or a pipe (/dev/null, a FIFO a reader waits
// on) is written into as it is: it holds nothing to keep, and a file renamed
// over it would take its place (run by root, over the device itself).
#pragma once

#include <signal.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace tools {

class ReplacingFile {
public:
    // Creates an empty temporary file beside `path`, readable and writable
    // by its owner and with the permissions the final file would get; none
    // when `path` names a device or a pipe. Throws std::system_error when it
    // cannot be created.
    explicit ReplacingFile(std::filesystem::path path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The file to write into: the temporary file, or `path` itself when it
    // is written in place.
    const std::filesystem::path& temporary() const { return temporary_; }
    // True when `path` names a device or a pipe, written into directly.
    bool in_place() const { return in_place_; }

    // Renames the temporary file over the final one. False, with the reason
    // in `error`, when the rename fails; the temporary file is then kept.
    // Nothing to do for a file written in place.
    bool commit(std::string& error);
    // Renames the temporary file to `other` instead (a file kept for reading,
    // such as the log of a failed run). False when that fails, and for a file
    // written in place, which has nothing to rename.
    bool keep_as(const std::filesystem::path& other, std::string& error);

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    bool done_ = false;
    bool in_place_ = false;
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    std::size_t slot_ = kNoSlot;  // in the list the interrupt handler reads
};

// Holds the interrupts (SIGINT, SIGTERM, SIGHUP) while it lives: one that
// comes meanwhile takes effect when it ends. A tool commits its outputs
// under it, so that an interrupt finds them all old or all new, never the
// first few renamed and the rest removed.
class HeldInterrupts {
public:
    HeldInterrupts();
    ~HeldInterrupts();
    HeldInterrupts(const HeldInterrupts&) = delete;
    HeldInterrupts& operator=(const HeldInterrupts&) = delete;

private:
    sigset_t before_;
};

// Makes an interrupt (SIGINT, SIGTERM, SIGHUP) remove the temporary files
// not yet committed before the process ends, so that a run stopped by hand
// leaves the old files and nothing beside them. Writes past the file-size
// limit fail from then on, as below.
void remove_temporaries_on_interrupt();

// Makes a write past the file-size limit (RLIMIT_FSIZE) fail as on a full
// disk instead of ending the process with SIGXFSZ, so that the tool ends on
// its write error and removes its temporary files.
void fail_writes_past_the_size_limit();

// Writes `bytes` to `path` through a ReplacingFile. False, with the reason
// in `error`, when the file cannot be written whole; the old file is then
// left as it was.
bool replace_file(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace tools
