// korval of korvalquenta on arbitrary RSS and medical-unit file bytes, with
// the demo tables. Built once per configuration of the library: the first
// ("991"), and the second ("992", KORVAL_SECOND_CONFIGURATION) with its
// version text.
//
// The input is the RSS file, then, after a line "--um--", the unit file;
// without that line the run has no unit file.
//
// The same run is then made on 2 to 4 engines at once (as korval --jobs
// does; the count from the input's length), which must end with the same
// result and write the same bytes into every output.
#include <algorithm>
#include <string>
#include <string_view>

#include "generator/korval.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/parallel_korval.h"

namespace {

constexpr std::string_view kUnitMarker = "\n--um--\n";

using Paths = fuzz::KorvalPaths;
Paths* g_paths = nullptr;

#ifdef KORVAL_SECOND_CONFIGURATION
constexpr bool kSecond = true;
#else
constexpr bool kSecond = false;
#endif
constexpr const char* kVersionText = "V992";

fuzz::RunOutputs outputs_of(const Paths& p) {
    return fuzz::read_outputs(p.rsa, p.sequence, p.log, p.differences);
}

std::size_t count_lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

int32_t run(const Paths& p, const char* units) {
#ifdef KORVAL_SECOND_CONFIGURATION
    return korval(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(), units, p.sequence.c_str(),
                  p.log.c_str(), p.differences.c_str(), kVersionText);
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
    const fuzz::RunOutputs one = outputs_of(p);

    Paths many_paths = p;
    if (!has_units) many_paths.units.clear();
    const std::size_t engines = 2 + size % (fuzz::kMostEngines - 1);
    const int32_t many = fuzz::run_on_engines(many_paths, engines, kSecond, kVersionText);
    fuzz::expect_same_run(result, one, many, outputs_of(p));

    // Every file opens and the demo tables are whole: a run ends with a
    // report (0, 6, 7), or before grouping anything because of its input (3:
    // too many units, 4: an unusable first record).
    fuzz::expect(result == KORVAL_DONE || result == KORVAL_STAY_TOO_LONG || result == KORVAL_REJECTED ||
                     result == KORVAL_TOO_MANY_UNITS || result == KORVAL_BAD_FIRST_RECORD,
                 "korval ends with a result its input cannot explain");
    const std::string& rsa = one.rsa;
    if (result == KORVAL_TOO_MANY_UNITS || result == KORVAL_BAD_FIRST_RECORD) {
        fuzz::expect(rsa.empty(), "a run stopped before grouping wrote RSA records");
        return 0;
    }
    fuzz::expect(rsa.empty() || rsa.back() == '\n', "the RSA file ends inside a record");
    fuzz::expect(one.sequence != fuzz::kMissing, "a finished run wrote no sequence file");
    fuzz::expect(count_lines(rsa) == count_lines(one.sequence),
                 "RSA records and sequence-number lines differ in number");
    fuzz::expect(!one.log.empty() && one.log != fuzz::kMissing, "a finished run left no report in the log");
    return 0;
}
