// What the fuzz targets share: the demo data they start from, a scratch
// directory of their own, input cutting, and checks that stop the process.
// The targets drive only the exported C interfaces of the libraries, so that
// they do not depend on how the engine and the generator are built inside.
//
// A check that fails aborts: libFuzzer reports it as a crash with the input,
// and the replay driver as a failed test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Stops the process with a message naming the broken expectation.
[[noreturn]] void fail(const char* what);
inline void expect(bool condition, const char* what) {
    if (!condition) fail(what);
}

// The demo data written by the build, under VQ_DATA_DIR when set, else under
// data/ of the build tree the target was built in: each set ("demo" for
// classification version 9, "demo89" for 8.9) with its tables/ and demo.rss.
std::filesystem::path data_dir();
std::filesystem::path demo_dir(std::string_view set = "demo");
std::filesystem::path demo_tables_dir(std::string_view set = "demo");

// A directory of this process under TMPDIR (else /dev/shm, else /tmp),
// removed at exit.
const std::filesystem::path& scratch_dir();

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view bytes);

// The input cut at each '\n'; an input without one is a single piece.
std::vector<std::string> split_lines(std::string_view bytes);

// The four outputs a generator run writes besides its input, as read after
// the run (a missing file reads as kMissing, which no file holds).
inline constexpr std::string_view kMissing{"\0missing", 8};
struct RunOutputs {
    std::string rsa, sequence, log, differences;
};
RunOutputs read_outputs(const std::string& rsa, const std::string& sequence, const std::string& log,
                        const std::string& differences);
// The run on several engines ended as the run on one and wrote the same bytes.
void expect_same_run(int32_t one_result, const RunOutputs& one, int32_t many_result, const RunOutputs& many);

// The RUM texts of a demo RSS file, one stay per entry (grouping prefixes
// of the grouped forms taken off, line ends dropped).
std::vector<std::vector<std::string>> demo_stays(std::string_view set = "demo");

}  // namespace fuzz

// The libFuzzer entry points each target defines.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
