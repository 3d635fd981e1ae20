// The output files of a run: the text outputs (log, sequence numbers,
// differences) and the RSA file, each write checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/files.h"

namespace korval {

// Writes bytes to the standard error stream, for the messages that have no
// log to go to.
void tell_stderr(std::string_view bytes);

// A text output file (log, sequence numbers, differences), written through
// the stdio buffer; every write and the final close are checked.
class TextOutput {
public:
    bool open(const std::string& path);
    [[nodiscard]] bool write(std::string_view bytes) {
        if (bytes.empty()) return true;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return false;
        size_ += bytes.size();
        return true;
    }
    [[nodiscard]] bool flush();
    // Cuts the file back to `size` bytes, buffered bytes included.
    void cut_back_to(std::uint64_t size);
    // False when some byte never reached the file.
    [[nodiscard]] bool close() { return common::close_checked(file_); }
    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

private:
    common::UniqueFile file_;
    std::string path_;
    std::uint64_t size_ = 0;
};

// The RSA file. Each record reaches the file with its own write system
// call, so that it is on its way to the disk as soon as it is written, and a
// record that could not be written whole is cut off again: the file always
// ends with a whole record.
class RecordOutput {
public:
    bool open(const std::string& path);
    [[nodiscard]] bool write_record(std::string_view record);
    // Nothing is buffered; only the close itself can fail.
    [[nodiscard]] bool close() { return common::close_checked(file_); }
    const std::string& path() const { return path_; }

private:
    // Removes the part of a record that was written. A file that cannot be
    // cut (a device, a pipe) keeps it, and the run still ends in failure.
    void cut_back(int fd);

    common::UniqueFile file_;
    std::string path_;
    std::uint64_t whole_size_ = 0;
};

}  // namespace korval
