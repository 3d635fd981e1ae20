// RUM texts: counts, expected lengths, the diagnosis shortening and the
// conversion to the internal record.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/rum.h"
#include "engine/stay.h"
#include "engine89/rules89.h"
#include "tests/support/demo89_stays.h"
#include "tests/support/rum_builder.h"

namespace {

using testsupport::CcamAct;
using testsupport::CdamAct;
using testsupport::Rum;

// Builds a RUM with two DA zones and one DAD zone of 8 characters each, so the acts of its text
// begin at offset 128 + 3 * 8 = 152. Version 011 gets CCAM acts; every other version string gets
// CDAM ones.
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

TEST(RumText, ExpectedLengthFromTheCounts) {
    const std::string ccam = two_da_one_dad("011", 3).text();
    const std::string cdam = two_da_one_dad("012", 3).text();
    // The expected sizes follow from the zone widths: 128 fixed characters, 3 * 8 for the
    // diagnoses and 3 * 26 for the CCAM acts make 230. A CDAM act takes 6 characters, so the
    // second text has 128 + 24 + 18 = 170.
    EXPECT_EQ(ccam.size(), 230u);
    EXPECT_EQ(vq9::expected_length(ccam), 230);
    EXPECT_EQ(cdam.size(), 170u);
    EXPECT_EQ(vq9::expected_length(cdam), 170);
    Rum other = two_da_one_dad("011", 0);
    // 013 matches no known format, so the counts have no zone widths to go with and the result is
    // -1 instead of a length.
    other.version = "013";
    EXPECT_EQ(vq9::expected_length(other.text()), -1);
}

TEST(RumText, CountsAreReadWithinTheirOwnFields) {
    Rum r;
    // The counts are set as raw strings, to try a blank on either side of the digit: " 2" and "1 "
    // must both give the digit alone, and a wholly blank field gives 0.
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
    // The DA count stands at characters 89 and 90, so a cut after 89 keeps just the 1 of "12". The
    // DAD count lies wholly past the end and reads as 0.
    c = vq9::read_counts(cut);
    EXPECT_EQ(c.da, 1);
    EXPECT_EQ(c.dad, 0);
}

TEST(RumText, DiagnosisShortening) {
    // The result is six characters wide, padded with blanks, even for an empty zone. When the
    // sixth character is a plus, the run of pluses ending there becomes blanks and what follows is
    // dropped: "S0600+1 " gives "S0600 ". In "K35++   " the sixth character is a blank, so its
    // pluses stay.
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
    // 95 fixed characters, 6 for each of the two DAs and 10 for the CCAM act give 117. The size is
    // asserted first because the position checks below take substrings of the record.
    ASSERT_EQ(rec.size(), 95u + 2 * 6 + 10);
    // Positions of the record as its description gives them (from 1).
    auto at = [&](std::size_t from, std::size_t to) { return rec.substr(from - 1, to - from + 1); };
    EXPECT_EQ(at(1, 9), "123456789");
    EXPECT_EQ(at(10, 12), "011");
    EXPECT_EQ(at(13, 19), "0000001");
    EXPECT_EQ(at(20, 27), "15061970");
    EXPECT_EQ(at(28, 28), "1");
    EXPECT_EQ(at(29, 32), "1001");
    EXPECT_EQ(at(33, 34), "07");
    EXPECT_EQ(at(35, 36), "08");
    EXPECT_EQ(at(37, 44), "01012024");
    EXPECT_EQ(at(45, 45), "8");
    EXPECT_EQ(at(47, 54), "03012024");
    EXPECT_EQ(at(59, 63), "75012");
    EXPECT_EQ(at(68, 69), "00");
    EXPECT_EQ(at(74, 75), "02");
    EXPECT_EQ(at(76, 77), "01");
    EXPECT_EQ(at(78, 83), "K35   ");
    EXPECT_EQ(at(84, 86), "042");
    EXPECT_EQ(at(90, 95), "K358  ");
    // These stretches belong to no field filled from the text and must come out as blanks, not be
    // closed up, or every later position would shift.
    EXPECT_EQ(at(57, 58), "  ");
    EXPECT_EQ(at(70, 73), "    ");
    EXPECT_EQ(at(87, 89), "   ");
    // The DAs, then the act: characters 9-16 and 25-26 of its zone; the DAD
    // is skipped.
    EXPECT_EQ(rec.substr(95, 12), "I10   E119  ");
    // The act follows the two DAs at 95 + 12 = 107: its eight-character code, then two characters
    // from the end of its zone.
    EXPECT_EQ(rec.substr(107), "HLFA016001");
}

TEST(RumConversion, ActZonesStartAfterTheDadZones) {
    Rum r = two_da_one_dad("011", 1);
    // A code unlike the builder's default shows which characters were taken. If the DAD zone were
    // left out of the sum, the act would be sought at 144 instead of 152, and the eight characters
    // copied as its code would be the wrong ones.
    r.ccam_acts[0].code = "ZZZZ9999";
    const std::string text = r.text();
    EXPECT_EQ(text.substr(152 + 8, 8), "ZZZZ9999");  // the act starts at position 153
    EXPECT_EQ(vq9::convert_rum(text).substr(107, 8), "ZZZZ9999");
}

TEST(RumConversion, CdamActsAsTheyStand) {
    Rum r = two_da_one_dad("012", 2);
    r.cdam_acts[1] = CdamAct{"N128", "  "};
    const std::string rec = vq9::convert_rum(r.text());
    // A CDAM act is six characters in both the text and the record, so nothing is picked out of
    // its zone: "K483" with "01", then "N128" with two blanks.
    EXPECT_EQ(rec.substr(107), "K48301N128  ");
}

TEST(RumConversion, ShortTextsConvertWithBlanks) {
    // Conversion never reads outside the text, whatever its counts say.
    const std::string full = two_da_one_dad("011", 3).text();
    // The steps of 7 cut the text in the fixed part, in the counts and in the zones, starting from
    // an empty text. The fixed 95 characters of the record must be there each time.
    for (std::size_t n = 0; n <= full.size(); n += 7) {
        const std::string rec = vq9::convert_rum(full.substr(0, n));
        EXPECT_GE(rec.size(), 95u);
    }
}

// A text of every format, with '+' suffixes, DAs, DADs and acts, and with
// hostile characters in every field.
std::vector<std::pair<const vq9::TextLayout*, std::string>> texts_of_every_format() {
    std::vector<std::pair<const vq9::TextLayout*, std::string>> texts;
    for (const std::string version : {"011", "012"}) {
        Rum r = two_da_one_dad(version, 3);
        r.dp = "K35+++  ";
        r.dr = "S0600+1 ";
        // The last literal is split after \x01 because a hex escape takes in all the hex digits
        // that follow, so an unsplit "\x015" would be one byte. Split, the zone has its full 8
        // characters.
        r.das = {"A+++++  ", "E11++   ", "\xC9\x01" "5+    "};
        r.unit_type = "07";
        r.weight = "3x00";
        r.finess = "\xFF\0" "3456789";
        texts.emplace_back(vq9::find_format(vq9::kFormats9, version), r.text());
    }
    for (const std::string version : {"008", "007"}) {
        const bool ccam = version == "008";
        // The acts are built with explicit arrays because nlohmann::json turns a plain braced list
        // of pairs that each begin with a string into an object, which would lose their form as a
        // list.
        const nlohmann::json rum = {
            {"version", version}, {"dp", "K35+++"}, {"dr", "I10++"}, {"igs", "031"}, {"postal", "13008"},
            {"weight", "3200"}, {"sessions", "00"}, {"das", nlohmann::json::array({"E119+", "J189"})},
            {"dads", nlohmann::json::array({"Z880"})},
            {"acts", nlohmann::json::array({nlohmann::json::array({ccam ? "HHFA0160" : "K483", "02"}),
                                            nlohmann::json::array({ccam ? "ZZZZ9999" : "N128", "  "})})}};
        // The pointer to the format is kept, not a copy, because the tests below tell the versions
        // apart by the address of the layout.
        texts.emplace_back(vq9::find_format(vq9::kFormats89, version), testsupport::demo89_rum_text(rum));
    }
    return texts;
}

TEST(RumConversion, WholeTextsConvertAsFieldByField) {
    // The conversions of the two versions copied to other addresses are
    // not known to the conversion, which then copies field by field: the
    // record of a whole text must be the same.
    const vq9::Conversion other9 = vq9::kConversion9;
    const vq9::Conversion other89 = vq9::kConversion89;
    for (const auto& [format, text] : texts_of_every_format()) {
        SCOPED_TRACE(std::string(format->code));
        // This makes sure the text is exactly as long as its counts say; otherwise both
        // conversions below would go field by field and the comparison would prove nothing.
        ASSERT_EQ(static_cast<std::int64_t>(text.size()), vq9::expected_length(*format, text));
        const bool v9 = format == &vq9::kText011 || format == &vq9::kText012;
        const vq9::RecordLayout& record = v9 ? vq9::kRecord9 : vq9::kRecord89;
        std::string whole, by_field;
        // Both calls get the same format, record layout and text. Only the address of the
        // conversion differs, and that decides which way the copying is done.
        vq9::convert_rum_into(*format, record, v9 ? vq9::kConversion9 : vq9::kConversion89, text, whole);
        vq9::convert_rum_into(*format, record, v9 ? other9 : other89, text, by_field);
        EXPECT_EQ(whole, by_field);
        const vq9::RumCounts counts = vq9::read_counts(*format, text);
        // For the 011 text, with three DAs and three acts, this is 95 + 6 * 3 + 10 * 3 = 143. DADs
        // add nothing, since the record does not hold them.
        EXPECT_EQ(whole.size(), record.width + 6 * static_cast<std::size_t>(counts.da) +
                                    format->record_act_width() * static_cast<std::size_t>(counts.acts));
        // A text one character short of its counts is converted field by field.
        std::string cut_whole, cut_by_field;
        const std::string cut = text.substr(0, text.size() - 1);
        vq9::convert_rum_into(*format, record, v9 ? vq9::kConversion9 : vq9::kConversion89, cut, cut_whole);
        vq9::convert_rum_into(*format, record, v9 ? other9 : other89, cut, cut_by_field);
        EXPECT_EQ(cut_whole, cut_by_field);
        // The character cut off is the last one of the last act, which is also the last of the
        // record. The record therefore keeps its length, and just that place turns blank.
        EXPECT_EQ(cut_whole.substr(0, cut_whole.size() - 1), whole.substr(0, whole.size() - 1));
        EXPECT_EQ(cut_whole.back(), ' ');
    }
}

TEST(RumReading, ReadRumKeepsTheTextItsCountsAndItsRecord) {
    for (const auto& [format, text] : texts_of_every_format()) {
        SCOPED_TRACE(std::string(format->code));
        const bool v9 = format == &vq9::kText011 || format == &vq9::kText012;
        vq9::Stay stay;
        // The rules must be set before read_rum, since the stay's record layout and conversion
        // come from them. Version 9 texts use the rules a new Stay starts with.
        if (!v9) stay.rules = &vq89::kVersion89Rules;
        const vq9::RumCounts counts = vq9::read_counts(*format, text);
        vq9::read_rum(stay, *format, text, counts);
        // The second read of the same text shows that RUMs are appended: texts, counts and records
        // each grow to two entries and stay in step by index.
        vq9::read_rum(stay, *format, text, counts);
        ASSERT_EQ(stay.texts.size(), 2u);
        ASSERT_EQ(stay.text_counts.size(), 2u);
        ASSERT_EQ(stay.records.size(), 2u);
        EXPECT_EQ(stay.texts[1], text);
        EXPECT_EQ(stay.text_counts[1].da, counts.da);
        EXPECT_EQ(stay.text_counts[1].dad, counts.dad);
        EXPECT_EQ(stay.text_counts[1].acts, counts.acts);
        std::string rec;
        vq9::convert_rum_into(*format, stay.rec(), stay.rules->conversion, text, rec);
        EXPECT_EQ(stay.records[1], rec);
        stay.clear();
        EXPECT_TRUE(stay.text_counts.empty());
    }
}

}  // namespace

// The record of version 8.9: the version-9 one without its type codes, so
// that every position from 37 on lies four places earlier.
TEST(RumConversion, VersionEightNineRecordAtItsOwnPositions) {
    const nlohmann::json rum = {{"version", "008"}, {"dp", "K35+++"}, {"dr", "I10"}, {"igs", "031"},
                                {"postal", "13008"}, {"weight", "3200"}, {"sessions", "00"},
                                {"das", nlohmann::json::array({"E119", "J189"})},
                                {"dads", nlohmann::json::array({"Z880"})},
                                {"acts", nlohmann::json::array({nlohmann::json::array({"HHFA0160", "02"})})}};
    const std::string text = testsupport::demo89_rum_text(rum);
    // 103 fixed characters, three diagnosis zones of 8 (two DAs and the DAD) and one act of 10
    // make the 137 expected below.
    ASSERT_EQ(text.size(), 103u + 8 * 3 + 10);
    ASSERT_EQ(vq9::expected_length(vq9::kText008, text), 137);
    std::string rec;
    vq9::convert_rum_into(vq9::kText008, vq9::kRecord89, vq9::kConversion89, text, rec);
    // The record has 91 fixed characters where version 9 has 95, then 12 for the DAs and 10 for
    // the act, 113 in all.
    ASSERT_EQ(rec.size(), 91u + 2 * 6 + 10);
    auto at = [&](std::size_t from, std::size_t to) { return rec.substr(from - 1, to - from + 1); };
    EXPECT_EQ(at(1, 52), text.substr(0, 52));  // FINESS to destination, as in the text
    EXPECT_EQ(at(53, 54), "  ");
    EXPECT_EQ(at(55, 59), "13008");
    EXPECT_EQ(at(60, 63), "3200");
    EXPECT_EQ(at(64, 65), "00");
    EXPECT_EQ(at(66, 69), "    ");
    EXPECT_EQ(at(70, 71), "02");
    EXPECT_EQ(at(72, 73), "01");
    EXPECT_EQ(at(74, 79), "K35   ");  // shortened
    EXPECT_EQ(at(80, 82), "031");
    EXPECT_EQ(at(83, 85), "   ");
    EXPECT_EQ(at(86, 91), "I10   ");
    // The DAD Z880 must not appear between J189 and the act, although it stands there in the text.
    EXPECT_EQ(rec.substr(91), "E119  J189  HHFA016002");  // the DAs, the act as in the text
}
