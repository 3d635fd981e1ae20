#include "generator/outputs.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korval {

void tell_stderr(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

bool TextOutput::open(const std::string& path) {
    path_ = path;
    file_ = common::open_file(path, "wb");
    return file_ != nullptr;
}

bool TextOutput::flush() { return std::fflush(file_.get()) == 0; }

void TextOutput::cut_back_to(std::uint64_t size) {
    std::fflush(file_.get());
    const int fd = fileno(file_.get());
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        std::fseek(file_.get(), static_cast<long>(size), SEEK_SET);
        size_ = size;
    }
}

bool RecordOutput::open(const std::string& path) {
    path_ = path;
    file_ = common::open_file(path, "wb");
    return file_ != nullptr;
}

bool RecordOutput::write_record(std::string_view record) {
    const int fd = fileno(file_.get());
    std::size_t done = 0;
    while (done < record.size()) {
        const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            cut_back(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    whole_size_ += record.size();
    return true;
}

void RecordOutput::cut_back(int fd) {
    if (ftruncate(fd, static_cast<off_t>(whole_size_)) == 0) lseek(fd, static_cast<off_t>(whole_size_), SEEK_SET);
}

}  // namespace korval
