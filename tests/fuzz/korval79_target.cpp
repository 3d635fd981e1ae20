// korval79 of korvalquenta79 on arbitrary RSS bytes, with the version-8.9
// demo tables. The run writes its transcoded copy beside the input and
// "transcod.err" in the current directory: the target makes its scratch
// directory the current one for the call only, so that libFuzzer and the
// replay driver still find their inputs by the paths they were given.
//
// The same run is then made on 2 to 4 engines at once (as korval79 --jobs
// does; the count from the input's length), which must end with the same
// result and write the same bytes into every output.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "generator79/korval79.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/parallel_korval.h"

namespace {

struct Paths : fuzz::Korval79Paths {
    std::filesystem::path home;  // the current directory of the process
};
Paths* g_paths = nullptr;

fuzz::RunOutputs outputs_of(const Paths& p) {
    return fuzz::read_outputs(p.rsa, p.sequence, p.log, p.differences);
}

std::size_t count_lines(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Paths paths;
    g_paths = &paths;
    const auto& dir = fuzz::scratch_dir();
    paths.tables = fuzz::demo_tables_dir("demo89").string();
    paths.home = std::filesystem::current_path();
    paths.rss = (dir / "input.rss").string();
    paths.rsa = (dir / "output.rsa").string();
    paths.sequence = (dir / "sequence.txt").string();
    paths.log = (dir / "run.log").string();
    paths.differences = (dir / "differences.txt").string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Paths& p = *g_paths;
    fuzz::write_file(p.rss, {reinterpret_cast<const char*>(data), size});
    if (chdir(fuzz::scratch_dir().c_str()) != 0) fuzz::fail("cannot work in the scratch directory");
    const int32_t result = korval79(p.rss.c_str(), p.rsa.c_str(), p.tables.c_str(), p.sequence.c_str(),
                                    p.log.c_str(), p.differences.c_str());
    const fuzz::RunOutputs one = outputs_of(p);
    const std::size_t engines = 2 + size % (fuzz::kMostEngines - 1);
    const int32_t many = fuzz::run79_on_engines(p, engines);
    if (chdir(p.home.c_str()) != 0) fuzz::fail("cannot go back to the current directory");
    fuzz::expect_same_run(result, one, many, outputs_of(p));

    // Every file opens and the demo tables are whole: a run ends with a
    // report (0, 6, 7), or before grouping anything because of its first
    // record (4).
    fuzz::expect(result == KORVAL79_DONE || result == KORVAL79_STAY_TOO_LONG ||
                     result == KORVAL79_REJECTED || result == KORVAL79_BAD_FIRST_RECORD,
                 "korval79 ends with a result its input cannot explain");
    const std::string& rsa = one.rsa;
    if (result == KORVAL79_BAD_FIRST_RECORD) {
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
