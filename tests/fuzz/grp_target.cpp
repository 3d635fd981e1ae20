// grp of libvq9 on arbitrary bytes with the demo tables open.
//
// The input is cut at each '\n' into RUM texts: one to 25 are passed, and an
// input of 26 to 30 lines or more gives a RUM count of up to 30, which the
// engine caps at 25. Each stay is grouped with the first GHS variant, then the
// second, then the first again, which must give what the first call gave: a
// call may not depend on what an earlier call left behind. Between the two
// calls in the first variant, the demo stay of the most RUMs is grouped: the
// engine keeps the storage of one stay for the next, so the fuzzed stay must
// not change what that stay gives, nor the longer stay what the fuzzed one
// gives.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/grouping.h"

namespace {

constexpr std::size_t kMaxRumCount = 30;

std::string g_tables;
std::vector<std::string> g_long_stay;  // the demo stay of the most RUMs
fuzz::Outcome g_long_reference;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_tables = fuzz::demo_tables_dir().string() + "/";
    // The tables must open, or every input would only reach their failure.
    const auto stay = fuzz::demo_stays().front();
    const fuzz::Outcome first = fuzz::group_and_check(stay, static_cast<int32_t>(stay.size()), g_tables, 1);
    fuzz::expect(first.res.general_codes[0] == 0, "the demo tables do not open");
    const auto stays = fuzz::demo_stays();
    g_long_stay = *std::max_element(stays.begin(), stays.end(),
                                    [](const auto& a, const auto& b) { return a.size() < b.size(); });
    g_long_reference =
        fuzz::group_and_check(g_long_stay, static_cast<int32_t>(g_long_stay.size()), g_tables, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto rums = fuzz::split_lines({reinterpret_cast<const char*>(data), size});
    const auto count = static_cast<int32_t>(std::min(rums.size(), kMaxRumCount));
    const fuzz::Outcome first = fuzz::group_and_check(rums, count, g_tables, 1);
    fuzz::group_and_check(rums, count, g_tables, 2);
    const fuzz::Outcome long_stay =
        fuzz::group_and_check(g_long_stay, static_cast<int32_t>(g_long_stay.size()), g_tables, 1);
    fuzz::expect(fuzz::same_outcome(long_stay, g_long_reference),
                 "a demo stay grouped after another stay gives another result");
    const fuzz::Outcome again = fuzz::group_and_check(rums, count, g_tables, 1);
    fuzz::expect(fuzz::same_outcome(first, again), "the same stay grouped twice gives two results");
    return 0;
}
