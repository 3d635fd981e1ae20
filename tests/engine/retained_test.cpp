// The retained diagnoses of stays whose arrays are not the ones the stay
// building makes: an array cut short in its last entry, and more entries
// than 25 RUMs can hold (the list then compares the codes as texts).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/stay.h"

namespace {

// A stay of one RUM whose diagnosis array is `diags` as given, `count`
// entries (the last one may be cut short).
vq9::Stay stay_of(const std::string& diags, std::int32_t count) {
    vq9::Stay stay;
    stay.rum_count = 1;
    stay.records.emplace_back("record");
    stay.diags = diags;
    stay.first_diag = {0, count};
    stay.first_act = {0, 0};
    return stay;
}

std::vector<std::int32_t> retained(vq9::Stay& stay) {
    vq9::build_retained_diags(stay, 0);
    return stay.retained_diags;
}

TEST(RetainedDiags, LastEntryCutShortIsComparedAsItsText) {
    struct Case {
        const char* name;
        std::string diags;
        std::int32_t count;
        std::vector<std::int32_t> want;
    };
    const Case cases[] = {
        {"a cut entry differs from the whole one it begins", "K358  E119  I10   I10   I1", 5, {0, 1, 2, 4}},
        {"a cut entry of blanks is left out", "K358  E119  I10     ", 4, {0, 1, 2}},
        {"a cut entry equal to nothing kept", "K358        E119  K3", 4, {0, 1, 2, 3}},
        {"whole repeats of the DP and the DR are left out", "K358  E119  K358  E119  J189  ", 5, {0, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vq9::Stay stay = stay_of(c.diags, c.count);
        EXPECT_EQ(retained(stay), c.want);
    }
}

TEST(RetainedDiags, MoreEntriesThanAnyStayOfRumsCompareTheTexts) {
    // 2,600 entries (25 RUMs hold at most 2,525): the DP, a blank DR, then
    // 50 codes over and over, with a U to Y code and blanks among them.
    constexpr std::int32_t kEntries = 2600;
    std::string diags = "K358        ";
    for (std::int32_t i = 2; i < kEntries; ++i) {
        char code[8];
        const int k = (i - 2) % 52;
        if (k == 50)
            std::snprintf(code, sizeof code, "%-6s", "W19");
        else if (k == 51)
            std::snprintf(code, sizeof code, "%-6s", "");
        else
            std::snprintf(code, sizeof code, "A%02d%-3d", k, k % 7);
        diags += code;
    }
    vq9::Stay stay = stay_of(diags, kEntries);
    std::vector<std::int32_t> want = {0, 1};
    for (std::int32_t i = 2; i < 2 + 50; ++i) want.push_back(i);  // the first of each code
    EXPECT_EQ(retained(stay), want);
}

}  // namespace
