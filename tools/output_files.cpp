/*
 * Settles what output files are called and which names they contain: it derives tagged names,
 * tells whether two paths lead to one file, and puts final names in place of temporary ones at the
 * end of a finished file. That rewrite takes the last lines from read_tail(), substitutes in
 * memory with replace_all() and writes back through write_at() at the offset the tail came from.
 * The file must therefore not change between the read and the write.
 */
#include "tools/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tools {

namespace fs = std::filesystem;

std::string tagged(const std::string& path, std::string_view tag) {
    const fs::path p(path);
    // Only the last extension counts: a.tar.gz with the tag failed becomes a.tar.failed.gz, and a
    // name without an extension gets .failed at its end.
    return (p.parent_path() / (p.stem().string() + "." + std::string(tag) + p.extension().string())).string();
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    const bool a_exists = ::stat(a.c_str(), &sa) == 0;
    const bool b_exists = ::stat(b.c_str(), &sb) == 0;
    const auto device_or_pipe = [](const struct stat& st) { return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode); };
    if ((a_exists && device_or_pipe(sa)) || (b_exists && device_or_pipe(sb))) return false;
    if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (a_exists != b_exists) return false;
    std::error_code ec1, ec2;
    // Neither file exists here, so the folders that do are resolved and the rest is tidied:
    // /tmp/./x.log and /tmp/x.log compare equal.
    const fs::path pa = fs::weakly_canonical(a, ec1);
    const fs::path pb = fs::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && pa == pb;
}

FileTail read_tail(const fs::path& path) {
    FileTail tail;
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (!in || ec) return tail;
    // A file of 70000 bytes is read from offset 4464, one of 65536 bytes or fewer from its start.
    tail.offset = size > kTailBytes ? size - kTailBytes : 0;
    in.seekg(static_cast<std::streamoff>(tail.offset));
    std::ostringstream s;
    s << in.rdbuf();
    tail.text = s.str();
    if (tail.offset > 0) {
        // Start after the line the cut fell into.
        const std::size_t nl = tail.text.find('\n');
        const std::size_t skip = nl == std::string::npos ? tail.text.size() : nl + 1;
        tail.text.erase(0, skip);
        tail.offset += skip;
    }
    return tail;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    // The search goes on behind the inserted text, so a `to` that contains `from` does not loop
    // for ever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

namespace {

// Writes `bytes` at `offset` of `fd` whole, through interrupted and short
// writes.
bool write_at(int fd, std::string_view bytes, std::uintmax_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uintmax_t>(n);
    }
    return true;
}

}  // namespace

bool name_final_paths(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& temporary_and_final) {
    const FileTail tail = read_tail(path);
    std::string text = tail.text;
    for (const auto& [temporary, final_path] : temporary_and_final) replace_all(text, temporary, final_path);
    if (text == tail.text) return true;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The new lines are written over the old ones before the file is cut, so
    // that no moment holds neither: a file that cannot grow (a full disk, a
    // file-size limit) gets its old lines back, which took no more room.
    const std::uintmax_t end = tail.offset + text.size();
    // Shorter final names leave old bytes behind the new end, which ftruncate cuts off.
    bool done = write_at(fd, text, tail.offset) && ::ftruncate(fd, static_cast<off_t>(end)) == 0;
    if (!done) {
        write_at(fd, tail.text, tail.offset);
        const int cut = ::ftruncate(fd, static_cast<off_t>(tail.offset + tail.text.size()));
        static_cast<void>(cut);
    }
    if (::close(fd) != 0) done = false;
    return done;
}

}  // namespace tools
