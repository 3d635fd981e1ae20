// RUM texts: counts, expected lengths, the diagnosis shortening and the
// conversion to the internal record.
#include <gtest/gtest.h>

#include "engine/rum.h"
#include "tests/support/rum_builder.h"

namespace {

using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;

// Two DAs and one DAD give every text the same variable diagnosis part, so the tests can use fixed
// offsets behind it. Only version "011" takes CCAM acts; any other version string takes CdAM acts.
Rum two_da_one_dad(const std::string& version, int acts) {
    Rum r;
    r.version = version;
    r.das = {"I10", "E119"};
    r.dads = {"Z921"};
    for (int i = 0; i < acts; ++i) {
        if (version == "011")
            r.ccam_acts.push_back(CcamAct{});
        else
            r.cdam_acts.push_back(CdamAct{});
    }
    return r;
}

// Both texts share 152 characters before the acts. Three CCAM zones of 26 add 78 and give 230;
// three CdAM zones of 6 add 18 and give 170. The size checks pin the builder itself, so that a
// wrong builder cannot hide a wrong expected_length.
TEST(RumText, ExpectedLengthFromTheCounts) {
    const std::string ccam = two_da_one_dad("011", 3).text();
    const std::string cdam = two_da_one_dad("012", 3).text();
    EXPECT_EQ(ccam.size(), 230u);
    EXPECT_EQ(vq9::expected_length(ccam), 230);
    EXPECT_EQ(cdam.size(), 170u);
    EXPECT_EQ(vq9::expected_length(cdam), 170);
    // An unknown version has no act width to compute with, so the result is -1 rather than a
    // length, even with no acts.
    Rum other = two_da_one_dad("011", 0);
    other.version = "013";
    EXPECT_EQ(vq9::expected_length(other.text()), -1);
}

TEST(RumText, CountsAreReadWithinTheirOwnFields) {
    Rum r;
    // A blank on either side of the digit is ignored, and a wholly blank field counts as 0.
    r.da_count = " 2";
    r.dad_count = "1 ";
    r.act_count = "  ";
    auto c = vq9::read_counts(r.text());
    EXPECT_EQ(c.da, 2);
    EXPECT_EQ(c.dad, 1);
    EXPECT_EQ(c.acts, 0);
    // Three digit fields side by side are three numbers, never one.
    r.da_count = "12";
    r.dad_count = "34";
    r.act_count = "56";
    c = vq9::read_counts(r.text());
    EXPECT_EQ(c.da, 12);
    EXPECT_EQ(c.dad, 34);
    EXPECT_EQ(c.acts, 56);
    // A text that stops inside the counts reads what it holds.
    const std::string cut = r.text().substr(0, 89);
    // The DA count starts at offset 88, so 89 characters keep only the "1" of "12", and the DAD
    // count is gone entirely.
    c = vq9::read_counts(cut);
    EXPECT_EQ(c.da, 1);
    EXPECT_EQ(c.dad, 0);
}

TEST(RumText, DiagnosisShortening) {
    // A plus in the sixth place clears the whole run of pluses before it: "K35+++" becomes "K35"
    // and "S0600+" becomes "S0600". With a blank in the sixth place, "K35++" keeps its pluses.
    // Short and empty zones are padded to six.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"K35+++  ", "K35   "}, {"S0600+1 ", "S0600 "}, {"K358    ", "K358  "},
        {"K35++   ", "K35++ "}, {"A+++++  ", "A     "}, {"K35", "K35   "}, {"", "      "},
    };
    for (const auto& [zone, want] : cases) {
        SCOPED_TRACE(zone);
        EXPECT_EQ(vq9::shorten_diagnosis(zone), want);
    }
}

TEST(RumConversion, FixedPartPositions) {
    Rum r = two_da_one_dad("011", 1);
    r.dp = "K35+++";
    r.dr = "K358";
    r.igs = "042";
    r.unit_type = "07";
    r.second_type = "08";
    const std::string rec = vq9::convert_rum(r.text());
    // The fixed part takes 95 characters, each DA 6 and each CCAM act 10 (code 8, count 2), so
    // this record has 117.
    ASSERT_EQ(rec.size(), 95u + 2 * 6 + 10);
    namespace k = vq9::rum_rec;
    auto at = [&](vq9::Field f) { return rec.substr(f.pos, f.len); };
    EXPECT_EQ(at(k::kFiness), "123456789");
    EXPECT_EQ(at(k::kVersion), "011");
    EXPECT_EQ(at(k::kRss), "0000001");
    EXPECT_EQ(at(k::kBirthDate), "15061970");
    EXPECT_EQ(at(k::kSex), "1");
    EXPECT_EQ(at(k::kUnit), "1001");
    EXPECT_EQ(at(k::kUnitType), "07");
    EXPECT_EQ(at(k::kSecondType), "08");
    EXPECT_EQ(at(k::kEntryDate), "01012024");
    EXPECT_EQ(at(k::kEntryMode), "8");
    EXPECT_EQ(at(k::kExitDate), "03012024");
    EXPECT_EQ(at(k::kPostalCode), "75012");
    EXPECT_EQ(at(k::kSessions), "00");
    EXPECT_EQ(at(k::kDaCount), "02");
    EXPECT_EQ(at(k::kActCount), "01");
    EXPECT_EQ(at(k::kDp), "K35   ");
    EXPECT_EQ(at(k::kIgs), "042");
    EXPECT_EQ(at(k::kDr), "K358  ");
    EXPECT_EQ(at(k::kBlanks57), "  ");
    EXPECT_EQ(at(k::kBlanks70), "    ");
    EXPECT_EQ(at(k::kBlanks87), "   ");
    // The DAs, then the act: characters 9-16 and 25-26 of its zone; the DAD
    // is skipped.
    EXPECT_EQ(rec.substr(95, 12), "I10   E119  ");
    EXPECT_EQ(rec.substr(107), "HLFA016001");
}

TEST(RumConversion, ActZonesStartAfterTheDadZones) {
    // The code differs from the builder's default, so a conversion that started one diagnosis zone
    // too early or too late could not pass by chance.
    Rum r = two_da_one_dad("011", 1);
    r.ccam_acts[0].code = "ZZZZ9999";
    const std::string text = r.text();
    EXPECT_EQ(text.substr(152 + 8, 8), "ZZZZ9999");  // the act starts at position 153
    EXPECT_EQ(vq9::convert_rum(text).substr(107, 8), "ZZZZ9999");
}

TEST(RumConversion, CdamActsAsTheyStand) {
    Rum r = two_da_one_dad("012", 2);
    r.cdam_acts[1] = CdamAct{"N128", "  "};
    const std::string rec = vq9::convert_rum(r.text());
    // Each CdAM act takes 6 characters, code 4 and count 2, from offset 95 + 2 * 6 = 107. The
    // blank count stays blank here; it gets no default during conversion.
    EXPECT_EQ(rec.substr(107), "K48301N128  ");
}

TEST(RumConversion, ShortTextsConvertWithBlanks) {
    // Conversion never reads outside the text, whatever its counts say.
    const std::string full = two_da_one_dad("011", 3).text();
    // The cuts at 0, 7, 14 and so on fall inside the fixed part, the counts and the zones. Past
    // the counts, the text still announces two DAs, one DAD and three acts that it no longer holds
    // in full.
    for (std::size_t n = 0; n <= full.size(); n += 7) {
        const std::string rec = vq9::convert_rum(full.substr(0, n));
        EXPECT_GE(rec.size(), 95u);
    }
}

}  // namespace
