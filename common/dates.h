// Dates of the records: DDMMYYYY texts, day numbers counted from 1 January
// 1980 (day 1), and today's date from the local clock.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace common {

struct Date {
    std::int32_t day = 0;
    std::int32_t month = 0;
    std::int32_t year = 0;
};

// Splits a DDMMYYYY text, each part by the leading-digits reading.
Date split_date(std::string_view ddmmyyyy);

constexpr bool is_leap_year(std::int32_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of `month` (1-12) in `year`; 0 for a month outside 1-12.
std::int32_t days_in_month(std::int32_t month, std::int32_t year);

// 1 <= month <= 12 and 1 <= day <= the month's length; the year is not checked.
bool is_valid_date(const Date& d);
bool is_valid_date(std::string_view ddmmyyyy);

// Days of the years from 1980 to the year before, plus the days of the months
// before, plus the day: 1 January 1980 is day 1. For a year before 1980 only
// the days within the year count. A month of 0 counts no month before it, a
// month above 12 counts the twelve.
std::int32_t day_number(const Date& d);
std::int32_t day_number(std::string_view ddmmyyyy);

// The date of a day number from 1 on (the inverse of day_number for 1980 and later).
Date date_of_day_number(std::int32_t day);

// "YYYYMMDD" from "DDMMYYYY" (characters moved, not checked; a short text is
// padded with blanks), so that dates compare as texts.
std::string to_yyyymmdd(std::string_view ddmmyyyy);

// The same eight characters in place, for comparisons made often: no string
// is built. view() reads them as a text.
struct YyyymmddText {
    std::array<char, 8> chars{};
    std::string_view view() const { return {chars.data(), chars.size()}; }
};
YyyymmddText yyyymmdd_of(std::string_view ddmmyyyy);

// Today's local date as YYYYMMDD.
std::string today_yyyymmdd();

// Today's date for callers that ask for it often: the clock is read on each
// call, the local date worked out again only when the minute changes.
class TodayClock {
public:
    std::string_view today();

private:
    std::time_t minute_ = -1;
    std::string text_;
};

}  // namespace common
