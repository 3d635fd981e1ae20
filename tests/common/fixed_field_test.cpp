// Field helpers and dates shared by the engines and the generators.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#include "common/dates.h"
#include "common/fixed_field.h"

namespace {

using common::MaskMode;
using common::MaskResult;

// One call of mask_check and its result. The least length min is counted on the characters the
// mode keeps: " 12 " in trimmed mode holds two, so 2 passes and 3 gives too_short.
struct MaskCase {
    std::string_view text, mask;
    MaskMode mode;
    std::size_t min;
    MaskResult want;
};

// The modes differ in the outer blanks they forgive: from_first those in front, to_last those
// behind, trimmed both. Blanks inside the kept span must still suit their mask character, so "0
// 012024" fails on the 9 in second place while "01 12024" passes on the Z in third.
TEST(MaskCheck, ModesSpansAndMaskCharacters) {
    const MaskCase cases[] = {
        // A blank field is blank in every mode.
        {"       ", "9999999", MaskMode::whole, 1, MaskResult::blank},
        {"       ", "9999999", MaskMode::from_first, 1, MaskResult::blank},
        {"       ", "9999999", MaskMode::to_last, 1, MaskResult::blank},
        {"       ", "9999999", MaskMode::trimmed, 1, MaskResult::blank},
        // Leading blanks are skipped in mode 1; trailing ones are checked.
        {"  12345", "9999999", MaskMode::from_first, 1, MaskResult::valid},
        {"12345  ", "9999999", MaskMode::from_first, 1, MaskResult::bad_character},
        {"12345  ", "9999999", MaskMode::to_last, 1, MaskResult::valid},
        {" 12 ", "9999", MaskMode::trimmed, 2, MaskResult::valid},
        {" 12 ", "9999", MaskMode::trimmed, 3, MaskResult::too_short},
        // FINESS: a letter or digit in second place, digits elsewhere.
        {"2A0000001", "9A9999999", MaskMode::whole, 9, MaskResult::valid},
        {"2+0000001", "9A9999999", MaskMode::whole, 9, MaskResult::bad_character},
        // Dates: at least seven characters from the first non-blank one.
        {" 1012024", "Z9Z99999", MaskMode::from_first, 7, MaskResult::valid},
        {"  012024", "Z9Z99999", MaskMode::from_first, 7, MaskResult::too_short},
        {"01 12024", "Z9Z99999", MaskMode::from_first, 7, MaskResult::valid},
        {"0 012024", "Z9Z99999", MaskMode::from_first, 7, MaskResult::bad_character},
        // Diagnoses: letter, two digits, digits/blank/+, digit or blank.
        {"K35+  ", "X99++Z", MaskMode::whole, 3, MaskResult::valid},
        {"S0600 ", "X99++Z", MaskMode::whole, 3, MaskResult::valid},
        {"135   ", "X99++Z", MaskMode::whole, 3, MaskResult::bad_character},
        {"K3+   ", "X99++Z", MaskMode::whole, 3, MaskResult::bad_character},
        {"K35  +", "X99++Z", MaskMode::whole, 3, MaskResult::bad_character},
        // Accented letters are not letters.
        {"\xC9" "35   ", "X99++Z", MaskMode::whole, 3, MaskResult::bad_character},
        // Y accepts blanks; other mask characters accept anything.
        {"A 1", "YYY", MaskMode::whole, 3, MaskResult::valid},
        {"#!", "..", MaskMode::whole, 2, MaskResult::valid},
        // A text shorter than the mask holds blanks in the missing places.
        {"12", "9999", MaskMode::whole, 4, MaskResult::bad_character},
        {"", "9999", MaskMode::whole, 4, MaskResult::blank},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" against " << c.mask << " mode "
                                        << static_cast<int>(c.mode));
        EXPECT_EQ(common::mask_check(c.text, c.mask, c.mode, c.min), c.want);
    }
}

// Every text over a small alphabet of each kind of character, up to two
// characters longer than the mask and including shorter ones, gives the
// compile-time mask check the result of the general one, in every mode and
// for every minimum length the mask allows.
template <common::FixedMask M>
void expect_same_as_general_check() {
    constexpr std::string_view kAlphabet{" 09Az+/:\xC9\0", 10};
    const std::size_t longest = M.size() + 2;
    std::string text;
    // Texts of each length, the characters counted in base 10 (every
    // combination for short masks, a fixed stride through them otherwise).
    for (std::size_t length = 0; length <= longest; ++length) {
        std::uint64_t combinations = 1;
        for (std::size_t i = 0; i < length && combinations < 2000000; ++i) combinations *= kAlphabet.size();
        const std::uint64_t step = combinations > 20000 ? combinations / 20000 + 1 : 1;
        for (std::uint64_t n = 0; n < combinations; n += step) {
            text.assign(length, ' ');
            std::uint64_t rest = n;
            for (std::size_t i = 0; i < length; ++i, rest /= kAlphabet.size())
                text[i] = kAlphabet[rest % kAlphabet.size()];
            for (const MaskMode mode : {MaskMode::whole, MaskMode::from_first, MaskMode::to_last, MaskMode::trimmed})
                for (std::size_t min = 0; min <= M.size() + 1; ++min) {
                    const MaskResult general = common::mask_check(text, M.view(), mode, min);
                    ASSERT_EQ(common::mask_check<M>(text, mode, min), general)
                        << '"' << text << "\" against " << M.view() << " mode " << static_cast<int>(mode) << " min "
                        << min;
                    // The field checks take a field of digits only, found by
                    // its character classes, as valid for a mask that accepts
                    // digits, when it is at least the minimum length.
                    if (M.accepts_digits() && length == M.size() && min <= M.size() &&
                        common::CharClasses::of_each(text.data(), length).digits(0, length)) {
                        ASSERT_EQ(general, MaskResult::valid) << '"' << text << "\" against " << M.view();
                    }
                    // ... and a field of blanks only as blank, whatever the mask.
                    if (length == M.size() && common::CharClasses::of_each(text.data(), length).blanks(0, length)) {
                        ASSERT_EQ(general, MaskResult::blank) << '"' << text << "\" against " << M.view();
                    }
                }
        }
    }
}

TEST(MaskCheck, ConstantMasksGiveTheGeneralResults) {
    expect_same_as_general_check<"9">();
    expect_same_as_general_check<"99">();
    expect_same_as_general_check<"ZZZZ">();
    expect_same_as_general_check<"X999">();
    expect_same_as_general_check<"9999">();
    expect_same_as_general_check<"99999">();
    expect_same_as_general_check<"X99++Z">();
    expect_same_as_general_check<"9999999">();
    expect_same_as_general_check<"Z9Z99999">();
    expect_same_as_general_check<"XXXX9999">();
    expect_same_as_general_check<"9A9999999">();
    expect_same_as_general_check<"Y.+">();
}

// The classes of N characters read 16 at a time, against each character
// looked at alone, for every field of every record of a set of records
// drawn over digits, blanks and their neighbours.
template <std::size_t N>
void expect_classes_of_each_character() {
    constexpr std::string_view kAlphabet{" 0123456789/:\x1F!+A\xB0\xC9\0", 20};
    std::array<char, common::CharClasses::readable_for(N)> record{};
    std::uint64_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        for (char& c : record) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            // Mostly digits and blanks, as records are, with runs of them.
            const std::uint64_t pick = (seed >> 33) % 40;
            c = pick < kAlphabet.size() ? kAlphabet[pick] : (pick < 30 ? '7' : ' ');
        }
        const common::CharClasses chunked = common::CharClasses::of<N>(record.data());
        ASSERT_EQ(chunked, common::CharClasses::of_each(record.data(), N)) << "N " << N << " round " << round;
        for (std::size_t pos = 0; pos <= N; ++pos)
            for (std::size_t w = 0; pos + w <= N; ++w) {
                bool digits = true, blanks = true;
                for (std::size_t i = pos; i < pos + w; ++i) {
                    digits = digits && common::is_digit(record[i]);
                    blanks = blanks && record[i] == ' ';
                }
                ASSERT_EQ(chunked.digits(pos, w), digits) << "N " << N << " at " << pos << " width " << w;
                ASSERT_EQ(chunked.blanks(pos, w), blanks) << "N " << N << " at " << pos << " width " << w;
            }
        // Places from N on are neither digits nor blanks.
        if (N < common::CharClasses::kMaxChars) {
            EXPECT_FALSE(chunked.digits(N, 1));
            EXPECT_FALSE(chunked.blanks(N, 1));
        }
    }
}

TEST(CharClasses, ChunkedAgainstEachCharacter) {
    expect_classes_of_each_character<1>();
    expect_classes_of_each_character<16>();
    expect_classes_of_each_character<17>();
    expect_classes_of_each_character<63>();
    expect_classes_of_each_character<65>();
    expect_classes_of_each_character<91>();
    expect_classes_of_each_character<95>();
    expect_classes_of_each_character<128>();
}

TEST(CharClasses, FieldsReachingPastTheClassesAreNeither) {
    std::array<char, 128> digits;
    digits.fill('5');
    const common::CharClasses c = common::CharClasses::of<128>(digits.data());
    EXPECT_TRUE(c.digits(120, 8));
    EXPECT_FALSE(c.digits(120, 9));
    EXPECT_FALSE(c.digits(129, 0));
    EXPECT_FALSE(c.blanks(SIZE_MAX, 2));
    EXPECT_TRUE(c.digits(60, 8));  // across the two words
}

TEST(AllDigits, WholeWordsAgainstEachCharacter) {
    // Each byte value at each place of fields of 1 to 12 characters, the other
    // places digits: the field is all digits exactly when that byte is one.
    const auto check = [](auto width) {
        constexpr std::size_t w = decltype(width)::value;
        char text[w];
        for (std::size_t at = 0; at < w; ++at)
            for (int b = 0; b < 256; ++b) {
                for (std::size_t i = 0; i < w; ++i) text[i] = static_cast<char>('0' + (i * 7) % 10);
                text[at] = static_cast<char>(b);
                ASSERT_EQ(common::all_digits_at<w>(text), b >= '0' && b <= '9') << "width " << w << " byte " << b;
            }
    };
    check(std::integral_constant<std::size_t, 1>{});
    check(std::integral_constant<std::size_t, 2>{});
    check(std::integral_constant<std::size_t, 4>{});
    check(std::integral_constant<std::size_t, 7>{});
    check(std::integral_constant<std::size_t, 8>{});
    check(std::integral_constant<std::size_t, 9>{});
    check(std::integral_constant<std::size_t, 12>{});
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "1a2"
// gives 1 and "-5" gives 0. A number too large for the type ends at INT32_MAX instead of wrapping.
TEST(LeadingNumber, BlanksDigitsAndStops) {
    const std::pair<std::string_view, std::int32_t> cases[] = {
        {"", 0}, {"  ", 0}, {"07", 7}, {" 7", 7}, {"7 ", 7}, {"1a2", 1}, {"x12", 0},
        {"-5", 0}, {"99999999999999", INT32_MAX},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(common::leading_number(text), want);
    }
}

// A field running past the end is cut short: five characters asked for at offset 4 of a
// six-character line give the two that are there.
TEST(Field, ClipsToTheLine) {
    EXPECT_EQ(common::field("ABCDEF", 0, 3), "ABC");
    EXPECT_EQ(common::field("ABCDEF", 4, 5), "EF");
    EXPECT_EQ(common::field("ABCDEF", 6, 2), "");
    EXPECT_EQ(common::field("", 0, 1), "");
    EXPECT_EQ(common::char_at("AB", 2), '\0');
}

TEST(ListLookup, FixedWidthItems) {
    // Ten items of two characters, 01 to 08, then 11 and 12, with no separator. A match counts
    // only where an item begins.
    const std::string_view units = "01020304050607081112";
    EXPECT_TRUE(common::in_list("01", units, 2));
    EXPECT_TRUE(common::in_list("12", units, 2));
    EXPECT_TRUE(common::in_list("08xx", units, 2));  // only the first width characters count
    EXPECT_FALSE(common::in_list("09", units, 2));
    EXPECT_FALSE(common::in_list("10", units, 2));   // "1011" straddles two items
    EXPECT_FALSE(common::in_list("2", units, 2));
}

TEST(ListSearch, NthOccurrence) {
    const std::string_view list = "24Z03Z*24Z04Z*24Z05Z";
    // The result is the offset of the match, 7 here because the first item and its star take seven
    // characters.
    EXPECT_EQ(common::list_search(list, "24Z04Z"), 7u);
    EXPECT_FALSE(common::list_search(list, "24Z01Z"));
    EXPECT_FALSE(common::list_search("", "Z7580"));
    EXPECT_EQ(common::list_search("ABAB", "AB", 2), 2u);
    EXPECT_FALSE(common::list_search("ABAB", "AB", 3));
}

// Day 1 is 1 January 1980. For 1 March 1984 the years before give 366 + 3 * 365 = 1461 days,
// January and the leap February add 60, and the first of March makes 1522.
TEST(Dates, DayNumbers) {
    const std::pair<std::string_view, std::int32_t> cases[] = {
        {"01011980", 1}, {"01011981", 367}, {"01031984", 1522}, {"31121980", 366},
        {"15061975", 166},  // before 1980 only the days within the year count
    };
    for (const auto& [date, want] : cases) {
        SCOPED_TRACE(date);
        EXPECT_EQ(common::day_number(date), want);
        // The way back is tried only from 1980 on, since an earlier number has lost its year: 166
        // comes from 15 June 1975 but counts to 14 June in 1980.
        if (want >= 1 && date.substr(4) >= "1980") {
            const common::Date d = common::date_of_day_number(want);
            EXPECT_EQ(common::day_number(d), want);
        }
    }
}

TEST(Dates, DayNumbersFromTheTableAgreeWithTheComputedOnes) {
    // Every year the table covers and some on each side, every month value
    // the split of two characters can give a neighbour of, days 0 to 32.
    for (std::int32_t year = 1900; year <= 2400; ++year)
        for (std::int32_t month = -1; month <= 14; ++month)
            for (std::int32_t day = 0; day <= 32; ++day) {
                const common::Date d{day, month, year};
                ASSERT_EQ(common::day_number(d), common::day_number_computed(d)) << day << ' ' << month << ' ' << year;
            }
    EXPECT_EQ(common::day_number(common::Date{31, 12, 2299}), common::day_number(common::Date{1, 1, 2300}) - 1);
}

TEST(Dates, SplitOfEightDigitsAndOfOtherTexts) {
    const std::pair<std::string_view, common::Date> cases[] = {
        {"31122023", {31, 12, 2023}}, {"00000000", {0, 0, 0}}, {"99999999", {99, 99, 9999}},
        {" 1012024", {1, 1, 2024}},   {"01 12024", {1, 1, 2024}}, {"0101202", {1, 1, 202}},
        {"010120241", {1, 1, 2024}},  {"0A012024", {0, 1, 2024}}, {"01012:24", {1, 1, 2}},
        {"", {0, 0, 0}},              {"/1012024", {0, 1, 2024}},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        const common::Date d = common::split_date(text);
        EXPECT_EQ(d.day, want.day);
        EXPECT_EQ(d.month, want.month);
        EXPECT_EQ(d.year, want.year);
    }
}

TEST(Dates, LeapYears) {
    const std::pair<std::int32_t, bool> cases[] = {
        {2024, true}, {2023, false}, {2000, true}, {1900, false}, {2100, false}, {2400, true}, {1600, true},
        {1980, true}, {1981, false}, {1, false}, {4, true}, {0, true}, {-4, true}, {-1, false}, {-100, false},
        {-400, true}, {9999, false}, {9996, true},
    };
    for (const auto& [year, want] : cases) EXPECT_EQ(common::is_leap_year(year), want) << year;
}

TEST(Dates, Validity) {
    const std::pair<std::string_view, bool> cases[] = {
        {"29022000", true}, {"29022004", true}, {"29021900", false}, {"29022005", false},
        {"31042024", false}, {"30042024", true}, {"00012024", false}, {"01132024", false},
        {"01002024", false}, {"        ", false}, {"3112    ", true},  // the year is not checked
        {"28132024", false}, {"15002024", false}, {"00052024", false}, {"01012024", true}, {"28022023", true},
        {"29022023", false}, {"31122023", true}, {"31112023", false},
    };
    for (const auto& [date, want] : cases) {
        SCOPED_TRACE(date);
        EXPECT_EQ(common::is_valid_date(date), want);
    }
}

TEST(Dates, TextOrderAndToday) {
    EXPECT_EQ(common::to_yyyymmdd("31122023"), "20231231");
    // With the year in front, text order is date order. Written day first, the same two dates
    // would compare the other way round.
    EXPECT_LT(common::to_yyyymmdd("31122023"), common::to_yyyymmdd("01012024"));
    EXPECT_EQ(common::to_yyyymmdd("0101"), "    0101");
    const std::string today = common::today_yyyymmdd();
    // The clock decides the value, so only its shape is tested. The length comes first because the
    // loop below would pass on an empty text.
    ASSERT_EQ(today.size(), 8u);
    for (char c : today) EXPECT_TRUE(common::is_digit(c)) << today;
}

}  // namespace

TEST(WriteFixed, ZeroPaddedAndCutToTheWidth) {
    struct Case {
        std::size_t width;
        std::uint32_t value;
        const char* want;
    };
    const Case cases[] = {{2, 0, "00"}, {2, 7, "07"}, {2, 99, "99"}, {2, 255, "25"},
                          {3, 4, "004"}, {3, 21, "021"}, {3, 255, "255"},
                          {3, 1234, "123"}, {3, 4294967295u, "429"}, {1, 0, "0"}, {1, 90, "9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char out[4] = {'x', 'x', 'x', 'x'};
        common::write_fixed(out, c.width, c.value);
        EXPECT_EQ(std::string(out, c.width), c.want);
        EXPECT_EQ(out[c.width], 'x');  // nothing written past the width
    }
}

TEST(AddCapped, AddsAndHoldsAtTheLargestCount) {
    EXPECT_EQ(common::add_capped(2, 3), 5);
    EXPECT_EQ(common::add_capped(INT32_MAX - 1, 1), INT32_MAX);
    EXPECT_EQ(common::add_capped(INT32_MAX - 1, 5), INT32_MAX);
    EXPECT_EQ(common::add_capped(INT32_MAX, INT32_MAX), INT32_MAX);
    std::int32_t counter = INT32_MAX - 2;
    common::add_capped_to(counter, 1);
    EXPECT_EQ(counter, INT32_MAX - 1);
    common::add_capped_to(counter, 7);
    EXPECT_EQ(counter, INT32_MAX);
}

TEST(HasBit, ReadsTheColumnAndNothingBeyondTheRow) {
    const std::uint8_t bytes[] = {0x00, 0x44};
    const std::span<const std::uint8_t> row(bytes);
    EXPECT_TRUE(common::has_bit(row, 1, 0x04));
    EXPECT_TRUE(common::has_bit(row, 1, 0x40));
    EXPECT_FALSE(common::has_bit(row, 1, 0x02));
    EXPECT_FALSE(common::has_bit(row, 0, 0xFF));
    EXPECT_FALSE(common::has_bit(row, 2, 0xFF));  // beyond the row: a zero byte
}
