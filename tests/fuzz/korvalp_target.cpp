// korvalp of korvalpquenta on arbitrary RSS bytes, with the demo tables of
// both versions ("vq99/" the version-9 set, "vq89/" the version-8.9 set, as
// links in a table folder of the scratch directory).
//
// Every run loads libvq89.so and libvq9.so from the folder of
// libkorvalpquenta.so and unloads them before it returns. In a fuzz build
// the engines are instrumented for coverage too, and libFuzzer keeps the
// coverage counters of every module it has seen: a module unmapped at the
// end of each run would leave it reading memory no longer mapped, and a
// module mapped again at each run would be a new module each time. So the
// target loads both engines once for the whole process, from the same
// files: the run's own loads then find them loaded, and its unloads leave
// them mapped. What the run does with them is unchanged (it binds their
// names, groups, releases and unloads as for any host); only their module
// state lives from one run to the next, as it does for a host that holds
// them. The copies of a parallel run are left out for the same reason: the
// entry groups on one thread.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "private/korvalp.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Results of a run.
constexpr int32_t kDone = 0;
constexpr int32_t kBadFirstRecord = 4;
constexpr int32_t kStayTooLong = 6;
constexpr int32_t kRejected = 7;

// The RSA number: ten digits at positions 13 to 22 of a record, and the
// first ten characters of its keys line.
constexpr std::size_t kNumberAt = 12;
constexpr std::size_t kNumberWidth = 10;

struct Paths {
    std::string rss, rsa, tables, keys, log, errors, history, differences;
};
Paths* g_paths = nullptr;

std::size_t count_lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Loads an engine for the life of the process (see above); never unloaded.
void hold_engine(const fs::path& folder, const char* name) {
    if (dlopen((folder / name).c_str(), RTLD_NOW | RTLD_LOCAL) == nullptr) fuzz::fail("an engine does not load");
}

// The keys lines are numbered 1, 2, ... in order, each with the number of
// the RSA record after the header line at the same place.
void check_numbers(std::string_view rsa, std::string_view keys) {
    std::size_t record = rsa.find('\n') + 1;  // after the header line
    std::size_t key = 0;
    for (unsigned long number = 1; key < keys.size(); ++number) {
        char expected[kNumberWidth + 1];
        std::snprintf(expected, sizeof expected, "%010lu", number);
        fuzz::expect(keys.substr(key, kNumberWidth) == expected, "keys lines are not numbered in order");
        fuzz::expect(rsa.substr(record + kNumberAt, kNumberWidth) == expected,
                     "an RSA record and its keys line differ in number");
        key = keys.find('\n', key) + 1;
        record = rsa.find('\n', record) + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Paths paths;
    g_paths = &paths;
    const fs::path& dir = fuzz::scratch_dir();
    const fs::path tables = dir / "tables";
    fs::create_directories(tables);
    fs::create_directory_symlink(fuzz::demo_tables_dir("demo"), tables / "vq99");
    fs::create_directory_symlink(fuzz::demo_tables_dir("demo89"), tables / "vq89");
    Dl_info self{};
    if (dladdr(reinterpret_cast<const void*>(&korvalp), &self) == 0 || self.dli_fname == nullptr)
        fuzz::fail("the generator library is not found");
    const fs::path lib_folder = fs::path(self.dli_fname).parent_path();
    hold_engine(lib_folder, "libvq89.so");
    hold_engine(lib_folder, "libvq9.so");
    paths = Paths{.rss = (dir / "input.rss").string(),
                  .rsa = (dir / "output.rsa").string(),
                  .tables = tables.string(),
                  .keys = (dir / "keys.txt").string(),
                  .log = (dir / "run.log").string(),
                  .errors = (dir / "errors.txt").string(),
                  .history = (dir / "history.txt").string(),
                  .differences = (dir / "differences.txt").string()};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = *g_paths;
    fuzz::write_file(p.rss, {reinterpret_cast<const char*>(data), size});
    const std::size_t descriptors = open_descriptors();
    const int32_t result = korvalp(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(), p.keys.c_str(), p.log.c_str(),
                                   p.errors.c_str(), p.history.c_str(), p.differences.c_str(), 0);
    fuzz::expect(open_descriptors() == descriptors, "a run left a file open");

    // Every file opens, both engines bind and the demo tables are whole: a
    // run ends with its report (0, 6, 7), or before grouping anything
    // because of its first record (4).
    fuzz::expect(result == kDone || result == kStayTooLong || result == kRejected || result == kBadFirstRecord,
                 "korvalp ends with a result its input cannot explain");
    const std::string rsa = fuzz::read_file(p.rsa);
    const std::string keys = fuzz::read_file(p.keys);
    fuzz::expect(!rsa.empty() && rsa.back() == '\n', "the RSA file ends inside a line");
    fuzz::expect(rsa.find('\n') < 65, "the RSA file does not begin with the header line");
    const std::string history = fuzz::read_file(p.history);
    if (result == kBadFirstRecord) {
        fuzz::expect(count_lines(rsa) == 1 && keys.empty(), "a run stopped before grouping wrote records");
        fuzz::expect(history.empty(), "a run stopped before grouping wrote its history line");
        return 0;
    }
    fuzz::expect(keys.empty() || keys.back() == '\n', "the keys file ends inside a line");
    fuzz::expect(count_lines(rsa) == count_lines(keys) + 1, "RSA records and keys lines differ in number");
    check_numbers(rsa, keys);
    const std::string differences = fuzz::read_file(p.differences);
    fuzz::expect(!differences.empty() && differences.back() == '\n', "the differences file ends inside a line");
    fuzz::expect(count_lines(history) == 1 && history.back() == '\n', "a finished run wrote no single history line");
    fuzz::expect(fuzz::read_file(p.log).find("Rapport d'ex\xE9" "cution") != std::string::npos,
                 "a finished run left no report in the log");
    return 0;
}
