/*
 * Supplies the fuzz targets with stays and files: a demo RSS file is split into lines, stripped of
 * grouping prefixes and gathered into stays by RSS number, while a run's inputs and outputs live
 * in a scratch directory made on first use. After a run its outputs are read back into RunOutputs,
 * and two such sets are compared file by file. A failed check, read or write ends in fail, which
 * aborts the process.
 */
#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace fuzz {
namespace {

// The form code of an RSS line is at positions 10 to 12; the grouped forms
// carry a grouping prefix before the RUM text.
constexpr std::size_t kFormAt = 9;
constexpr std::size_t kFormWidth = 3;

std::size_t prefix_length(std::string_view form) {
    if (form == "107" || form == "108") return 12;
    if (form == "109" || form == "110" || form == "111" || form == "112") return 15;
    return 0;
}

// The RSS number of a RUM text, positions 13 to 19.
constexpr std::size_t kRssNumberAt = 12;
constexpr std::size_t kRssNumberWidth = 7;

// Removes the scratch directory when the process ends normally.
struct ScratchDir {
    std::filesystem::path path;
    // The abort in fail skips this destructor, so after a failed check the scratch files stay on
    // disk.
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string rum_text_of_line(std::string_view line) {
    if (line.size() >= kFormAt + kFormWidth) {
        const std::size_t prefix = prefix_length(line.substr(kFormAt, kFormWidth));
        // The cap keeps remove_prefix within the view: a 12-character line of form 112 asks for 15
        // and loses 12, leaving an empty text.
        line.remove_prefix(std::min(prefix, line.size()));
    }
    return std::string(line);
}

std::string_view rss_number(std::string_view rum) {
    // substr throws when the start lies past the end. A text of exactly 12 characters passes and
    // gives an empty number.
    if (rum.size() < kRssNumberAt) return {};
    return rum.substr(kRssNumberAt, kRssNumberWidth);
}

}  // namespace

void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

std::filesystem::path data_dir() {
    if (const char* dir = std::getenv("VQ_DATA_DIR"); dir != nullptr && *dir != '\0') return dir;
    return VQ_FUZZ_DATA_DIR;
}

std::filesystem::path demo_dir(std::string_view set) { return data_dir() / set; }

std::filesystem::path demo_tables_dir(std::string_view set) { return demo_dir(set) / "tables"; }

const std::filesystem::path& scratch_dir() {
    static const ScratchDir dir = [] {
        // Every run writes its files again: memory-backed storage when the
        // machine has it.
        const char* tmp = std::getenv("TMPDIR");
        std::filesystem::path base = "/tmp";
        if (tmp != nullptr && *tmp != '\0')
            base = tmp;
        else if (access("/dev/shm", W_OK) == 0)
            base = "/dev/shm";
        // mkdtemp replaces the six X in place, so the string must be writable and holds the real
        // name afterwards.
        std::string pattern = (base / "vqfuzz.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) fail("cannot create the scratch directory");
        // Built directly in the static: a named local that was copied out would delete the
        // directory when it was destroyed.
        return ScratchDir{pattern};
    }();
    return dir.path;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", p.c_str());
        fail("a file the target needs is missing");
    }
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& p, std::string_view bytes) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr) fail("cannot create a scratch file");
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs first so that the file is closed even after a short write; its result counts
    // because buffered bytes may reach the file only then.
    if (std::fclose(f) != 0 || !written) fail("cannot write a scratch file");
}

std::vector<std::string> split_lines(std::string_view bytes) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t end = bytes.find('\n');
        // Bytes ending in a newline give a last empty piece: "a\n" becomes "a" and "".
        out.emplace_back(bytes.substr(0, end));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return out;
}

std::vector<std::vector<std::string>> demo_stays(std::string_view set) {
    std::vector<std::vector<std::string>> stays;
    for (std::string line : split_lines(read_file(demo_dir(set) / "demo.rss"))) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string rum = rum_text_of_line(line);
        // Only the last stay is looked at, so a number that comes back after another one opens a
        // new stay. Texts too short to hold a number compare as empty and join.
        if (stays.empty() || rss_number(stays.back().back()) != rss_number(rum)) stays.emplace_back();
        stays.back().push_back(std::move(rum));
    }
    return stays;
}

namespace {

// Existence is tested first because read_file aborts on a missing file.
std::string output_of(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) ? read_file(path) : std::string(kMissing);
}

}  // namespace

RunOutputs read_outputs(const std::string& rsa, const std::string& sequence, const std::string& log,
                        const std::string& differences) {
    return {output_of(rsa), output_of(sequence), output_of(log), output_of(differences)};
}

// An output missing after both runs counts as equal, since both read as kMissing.
void expect_same_run(int32_t one_result, const RunOutputs& one, int32_t many_result, const RunOutputs& many) {
    expect(many_result == one_result, "the run on several engines ends with another result");
    expect(many.rsa == one.rsa, "the run on several engines writes another RSA file");
    expect(many.sequence == one.sequence, "the run on several engines writes another sequence file");
    expect(many.differences == one.differences, "the run on several engines writes another differences file");
    expect(many.log == one.log, "the run on several engines writes another log");
}

}  // namespace fuzz
