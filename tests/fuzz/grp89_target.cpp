// grp of libvq89 on arbitrary bytes with the version-8.9 demo tables open.
//
// As for libvq9: the input cut at each '\n' into RUM texts (up to 25 passed,
// a RUM count of up to 30), each stay grouped with the first GHS variant, the
// second, then the first again, which must give what the first call gave.
// Between those, the demo stay of the most RUMs is grouped and must give what
// it gave alone: storage kept from stay to stay carries nothing across.
// This library has no release routine: a call's lists stay the library's until
// its next call, so they are read at once.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine89/vq89.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::expect;

constexpr std::size_t kMaxRumCount = 30;
constexpr std::size_t kDiagWidth = 6;

std::string g_tables;

// What one call gave, for comparing two calls on the same stay.
struct Outcome {
    int32_t returned = 0;
    int32_t rum_count = 0;
    std::string texts;  // cmd, ghm and the written return code
    std::vector<int32_t> codes;
    ghs_result ghs{};
    int32_t age_years = 0, age_days = 0, stay_length = 0;
    std::string diags, acts;
};

bool same_outcome(const Outcome& a, const Outcome& b) {
    const ghs_result& g = a.ghs;
    const ghs_result& h = b.ghs;
    return a.returned == b.returned && a.rum_count == b.rum_count && a.texts == b.texts &&
           a.codes == b.codes && std::memcmp(g.ghs, h.ghs, sizeof g.ghs) == 0 &&
           g.high_days == h.high_days && g.short_stay == h.short_stay && g.rea_days == h.rea_days &&
           g.dialysis_acts == h.dialysis_acts && g.act_count_1 == h.act_count_1 &&
           g.act_count_2 == h.act_count_2 && g.act_count_3 == h.act_count_3 &&
           g.act_group_type == h.act_group_type && g.has_z7580 == h.has_z7580 &&
           g.entry_exit_zero == h.entry_exit_zero && a.age_years == b.age_years &&
           a.age_days == b.age_days && a.stay_length == b.stay_length && a.diags == b.diags &&
           a.acts == b.acts;
}

bool terminated(const char* text, std::size_t width) { return std::memchr(text, '\0', width) != nullptr; }

// `count` entries of `width` characters, then a NUL; no NUL inside (the
// entries are copied from RUM texts).
std::string checked_list(const char* list, int32_t count, std::size_t width, const char* what) {
    expect(count >= 0, what);
    if (list == nullptr) {
        expect(count == 0, what);
        return {};
    }
    const std::size_t length = static_cast<std::size_t>(count) * width;
    expect(std::memchr(list, '\0', length) == nullptr && list[length] == '\0', what);
    return std::string(list, length);
}

Outcome group_and_check(const std::vector<std::string>& rums, int32_t rum_count, int32_t variant) {
    grp_input in{};
    std::vector<std::vector<char>> copies;
    for (std::size_t i = 0; i < rums.size() && i < VQ_MAX_RUMS; ++i) {
        copies.emplace_back(rums[i].begin(), rums[i].end());
        copies.back().push_back('\0');
        in.rum[i] = copies.back().data();
    }
    std::memcpy(in.table_dir, g_tables.c_str(), g_tables.size() + 1);
    in.rum_count = rum_count;
    in.variant = variant;

    grp_result res;
    ghs_result ghs;
    stay_info info;
    std::memset(&res, 0x5a, sizeof res);
    std::memset(&ghs, 0x5a, sizeof ghs);
    std::memset(&info, 0x5a, sizeof info);
    _igs = 0;
    const int32_t returned = grp(in, &res, &ghs, &info);

    expect(returned >= 0 && returned <= 99, "grp returns a value outside 0 to 99");
    const int32_t used = rum_count > 24 ? VQ_MAX_RUMS : rum_count;
    expect(res.rum_count >= 1 && res.rum_count <= used, "rum_count of the result outside 1 to the count used");
    expect(terminated(res.cmd, sizeof res.cmd), "cmd not NUL-terminated");
    expect(terminated(res.ghm, sizeof res.ghm), "ghm not NUL-terminated");
    expect(res.return_code[4] == '\0', "no NUL after the two digits of return_code");
    if (returned != 0) {
        char text[8];
        std::snprintf(text, sizeof text, "%02d", static_cast<int>(returned));
        expect(std::memcmp(text, res.return_code + 2, 2) == 0, "return_code differs from the value returned");
    }
    expect(ghs.ghs[4] == '\0', "ghs text not NUL-terminated");
    for (int k = 0; k < 4; ++k) expect(ghs.ghs[k] >= '0' && ghs.ghs[k] <= '9', "ghs text not four digits");
    expect(ghs.act_group_type == 0, "act_group_type not 0");
    expect(lgacte == 4 || lgacte == 8, "lgacte neither 4 nor 8 after a call with RUMs");

    Outcome out;
    out.returned = returned;
    out.rum_count = res.rum_count;
    out.texts = std::string(res.cmd) + res.ghm + (res.return_code + 2);
    out.codes.assign(res.rum_errors, res.rum_errors + 100);
    out.codes.insert(out.codes.end(), res.tree_codes, res.tree_codes + 5);
    out.codes.insert(out.codes.end(), res.general_codes, res.general_codes + 20);
    out.ghs = ghs;
    out.age_years = info.age_years;
    out.age_days = info.age_days;
    out.stay_length = info.stay_length;
    out.diags = checked_list(info.diag_list, info.diag_count, kDiagWidth, "diag_list does not hold diag_count codes");
    out.acts = checked_list(info.act_list, info.act_count, static_cast<std::size_t>(lgacte) + 2,
                            "act_list does not hold act_count entries");
    return out;
}

std::vector<std::string> g_long_stay;  // the demo stay of the most RUMs
Outcome g_long_reference;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_tables = fuzz::demo_tables_dir("demo89").string() + "/";
    // The tables must open, or every input would only reach their failure.
    const auto stay = fuzz::demo_stays("demo89").front();
    grp_result res;
    ghs_result ghs;
    stay_info info;
    grp_input in{};
    std::vector<char> text(stay.front().begin(), stay.front().end());
    text.push_back('\0');
    in.rum[0] = text.data();
    in.rum_count = 1;
    in.variant = 1;
    std::memcpy(in.table_dir, g_tables.c_str(), g_tables.size() + 1);
    grp(in, &res, &ghs, &info);
    expect(res.general_codes[0] == 0, "the version-8.9 demo tables do not open");
    const auto stays = fuzz::demo_stays("demo89");
    g_long_stay = *std::max_element(stays.begin(), stays.end(),
                                    [](const auto& a, const auto& b) { return a.size() < b.size(); });
    g_long_reference = group_and_check(g_long_stay, static_cast<int32_t>(g_long_stay.size()), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto rums = fuzz::split_lines({reinterpret_cast<const char*>(data), size});
    const auto count = static_cast<int32_t>(std::min(rums.size(), kMaxRumCount));
    const Outcome first = group_and_check(rums, count, 1);
    group_and_check(rums, count, 2);
    const Outcome long_stay = group_and_check(g_long_stay, static_cast<int32_t>(g_long_stay.size()), 1);
    expect(same_outcome(long_stay, g_long_reference), "a demo stay grouped after another stay gives another result");
    const Outcome again = group_and_check(rums, count, 1);
    expect(same_outcome(first, again), "the same stay grouped twice gives two results");
    return 0;
}
