// korval of korvalquenta on arbitrary RSS and medical-unit file bytes, with
// the demo tables. Built once per configuration of the library: the first
// ("991"), and the second ("992", KORVAL_SECOND_CONFIGURATION) with its
// version text.
//
// The input is the RSS file, then, after a line "--um--", the unit file;
// without that line the run has no unit file.
#include <algorithm>
#include <string>
#include <string_view>

#include "generator/korval.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kUnitMarker = "\n--um--\n";

struct Paths {
    std::string rss, rsa, tables, units, sequence, log, differences;
};
Paths* g_paths = nullptr;

std::size_t count_lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

int32_t run(const Paths& p, const char* units) {
#ifdef KORVAL_SECOND_CONFIGURATION
    return korval(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(), units, p.sequence.c_str(),
                  p.log.c_str(), p.differences.c_str(), "V992");
#else
    return korval(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(), units, p.sequence.c_str(),
                  p.log.c_str(), p.differences.c_str());
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Paths paths;
    g_paths = &paths;
    const auto& dir = fuzz::scratch_dir();
    paths.rss = (dir / "input.rss").string();
    paths.rsa = (dir / "output.rsa").string();
    paths.tables = fuzz::demo_tables_dir().string();
    paths.units = (dir / "units.txt").string();
    paths.sequence = (dir / "sequence.txt").string();
    paths.log = (dir / "run.log").string();
    paths.differences = (dir / "differences.txt").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = *g_paths;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t marker = input.find(kUnitMarker);
    fuzz::write_file(p.rss, input.substr(0, marker));
    const bool has_units = marker != std::string_view::npos;
    if (has_units) fuzz::write_file(p.units, input.substr(marker + kUnitMarker.size()));

    const int32_t result = run(p, has_units ? p.units.c_str() : "");

    // Every file opens and the demo tables are whole: a run ends with a
    // report (0, 6, 7), or before grouping anything because of its input (3:
    // too many units, 4: an unusable first record).
    fuzz::expect(result == KORVAL_DONE || result == KORVAL_STAY_TOO_LONG || result == KORVAL_REJECTED ||
                     result == KORVAL_TOO_MANY_UNITS || result == KORVAL_BAD_FIRST_RECORD,
                 "korval ends with a result its input cannot explain");
    const std::string rsa = fuzz::read_file(p.rsa);
    if (result == KORVAL_TOO_MANY_UNITS || result == KORVAL_BAD_FIRST_RECORD) {
        fuzz::expect(rsa.empty(), "a run stopped before grouping wrote RSA records");
        return 0;
    }
    fuzz::expect(rsa.empty() || rsa.back() == '\n', "the RSA file ends inside a record");
    const std::string sequence = fuzz::read_file(p.sequence);
    fuzz::expect(count_lines(rsa) == count_lines(sequence),
                 "RSA records and sequence-number lines differ in number");
    fuzz::expect(!fuzz::read_file(p.log).empty(), "a finished run left no report in the log");
    return 0;
}
