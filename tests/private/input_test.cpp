// The input of the private-sector generator: the header rule and the four
// grouped record forms with their length rule.
#include "private/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record of the form `form` whose counts are da, dad and acts, `length`
// characters long.
std::string record(const std::string& form, int da, int dad, int acts, std::size_t length) {
    std::string r(length, ' ');
    r.replace(0, 8, "1101C03V");
    r.replace(9, 3, form);
    r.replace(12, 3, "000");
    const bool short_fixed = form == "109" || form == "110";
    const std::size_t counts = short_fixed ? 78 : 103;
    char buf[7];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", da, dad, acts);
    if (counts + 6 <= r.size()) r.replace(counts, 6, buf);
    return r;
}

TEST(PrivateInput, FormCodesAndTheirLengths) {
    struct Case {
        const char* name;
        std::string record;
        std::int16_t code;
        std::size_t counted;  // index of the counter that grows, 4 for none
    };
    const std::vector<Case> cases = {
        {"111 of 245 with 02 01 03", record("111", 2, 1, 3, 245), 9, 2},
        {"111 of 246", record("111", 2, 1, 3, 246), 59, 4},
        {"109 of 118 without counts", record("109", 0, 0, 0, 118), 7, 0},
        {"110 of 118 + 16 + 20", record("110", 1, 1, 2, 154), 8, 1},
        {"112 of 143 + 8 + 6", record("112", 1, 0, 1, 157), 10, 3},
        {"no grouped form", std::string(200, ' ').replace(9, 3, "011"), 0, 4},
        {"form cut short", std::string("1101C03V 111"), 59, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        korval::StayRum rum;
        rum.text = c.record;
        korvalp::FormatCounts counts{};
        EXPECT_EQ(korvalp::classify(rum, counts), c.code);
        EXPECT_EQ(rum.format_code, c.code);
        for (std::size_t k = 0; k < counts.size(); ++k) EXPECT_EQ(counts[k], k == c.counted ? 1 : 0) << k;
        if (c.code == 0) {
            EXPECT_EQ(rum.text, c.record);
            EXPECT_EQ(rum.read_grouping, std::string(15, ' '));
        } else {
            // The prefix comes off whatever the length gave.
            EXPECT_EQ(rum.read_grouping, (c.record + std::string(15, ' ')).substr(0, 15));
            EXPECT_EQ(rum.text, c.record.size() > 15 ? c.record.substr(15) : "");
        }
    }
}

TEST(PrivateInput, HeaderIsAFirstLineUnderSixtyFiveCharactersWithoutTrailingBlanks) {
    EXPECT_TRUE(korvalp::read_first_line(std::string(64, 'h') + "      ").is_header);
    EXPECT_EQ(korvalp::read_first_line(std::string(64, 'h') + "      ").header_text, std::string(64, 'h'));
    EXPECT_FALSE(korvalp::read_first_line(std::string(65, 'h')).is_header);
    EXPECT_EQ(korvalp::read_first_line(std::string(65, 'h')).header_text, std::string(58, '?'));
}

TEST(PrivateInput, RecordCheckAndEngineChoice) {
    struct Case {
        std::string version;
        std::size_t length;
        bool acceptable, v89;
    };
    for (const Case& c : std::vector<Case>{{"007", 80, true, true}, {"008", 103, true, true}, {"011", 128, true, false},
                                           {"012", 79, false, false}, {"009", 128, false, false}}) {
        const std::string text = std::string(c.length, ' ').replace(9, 3, c.version);
        EXPECT_EQ(korvalp::is_acceptable(text), c.acceptable) << c.version << " " << c.length;
        EXPECT_EQ(korvalp::is_version_89(text), c.v89) << c.version;
    }
}

}  // namespace
