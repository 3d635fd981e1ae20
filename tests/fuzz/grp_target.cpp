// grp of libvq9 on arbitrary bytes with the demo tables open.
//
// The input is cut at each '\n' into RUM texts: one to 25 are passed, and an
// input of 26 to 30 lines or more gives a RUM count of up to 30, which the
// engine caps at 25. Each stay is grouped with the first GHS variant, then the
// second, then the first again, which must give what the first call gave: a
// call may not depend on what an earlier call left behind.
#include <algorithm>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/grouping.h"

namespace {

constexpr std::size_t kMaxRumCount = 30;

std::string g_tables;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_tables = fuzz::demo_tables_dir().string() + "/";
    // The tables must open, or every input would only reach their failure.
    const auto stay = fuzz::demo_stays().front();
    const fuzz::Outcome first = fuzz::group_and_check(stay, static_cast<int32_t>(stay.size()), g_tables, 1);
    fuzz::expect(first.res.general_codes[0] == 0, "the demo tables do not open");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto rums = fuzz::split_lines({reinterpret_cast<const char*>(data), size});
    const auto count = static_cast<int32_t>(std::min(rums.size(), kMaxRumCount));
    const fuzz::Outcome first = fuzz::group_and_check(rums, count, g_tables, 1);
    fuzz::group_and_check(rums, count, g_tables, 2);
    const fuzz::Outcome again = fuzz::group_and_check(rums, count, g_tables, 1);
    fuzz::expect(fuzz::same_outcome(first, again), "the same stay grouped twice gives two results");
    return 0;
}
