// Dates of the records: DDMMYYYY texts, day numbers counted from 1 January
// 1980 (day 1), and today's date from the local clock.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "common/fixed_field.h"

namespace common {

struct Date {
    std::int32_t day = 0;
    std::int32_t month = 0;
    std::int32_t year = 0;
};

// The split of a text that is not eight digits (dates.cpp).
Date split_date_by_parts(std::string_view ddmmyyyy);

// Splits a DDMMYYYY text, each part by the leading-digits reading. Inline:
// the engine splits several dates of every RUM, nearly all of them eight
// digits, whose values are then read straight from the characters.
inline Date split_date(std::string_view t) {
    if (t.size() >= 8 && all_digits_at<8>(t.data())) {
        const auto d = [t](std::size_t i) { return static_cast<std::int32_t>(t[i] - '0'); };
        return Date{d(0) * 10 + d(1), d(2) * 10 + d(3), ((d(4) * 10 + d(5)) * 10 + d(6)) * 10 + d(7)};
    }
    return split_date_by_parts(t);
}

constexpr bool is_leap_year(std::int32_t year) {
    // Three years in four are told by their last two bits, without a division.
    if ((year & 3) != 0) return false;
    return year % 100 != 0 || year % 400 == 0;
}

namespace date_detail {

// At namespace scope, so that the functions below index them in place
// instead of building a copy on each call.
// Days of each month of a common year.
inline constexpr std::int32_t kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before the first of each month of a common year; [12] is the whole year.
inline constexpr std::int32_t kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

}  // namespace date_detail

// Days of `month` (1-12) in `year`; 0 for a month outside 1-12.
constexpr std::int32_t days_in_month(std::int32_t month, std::int32_t year) {
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : date_detail::kDaysOfMonth[month - 1];
}

// 1 <= month <= 12 and 1 <= day <= the month's length; the year is not checked.
constexpr bool is_valid_date(const Date& d) {
    // Days 1 to 28 are in every month: nearly every date is told valid at once.
    if (d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 28) return true;
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.month, d.year);
}
bool is_valid_date(std::string_view ddmmyyyy);

// The day number computed from the year's leap years (day_number for any year).
constexpr std::int32_t day_number_computed(const Date& d) {
    // Leap years from year 1 up to and including y (y >= 0).
    auto leaps_through = [](std::int64_t y) { return y / 4 - y / 100 + y / 400; };
    std::int64_t days = 0;
    if (d.year > 1980)
        days += 365 * (static_cast<std::int64_t>(d.year) - 1980) + leaps_through(d.year - 1) - leaps_through(1979);
    const std::int32_t months = std::clamp(d.month - 1, 0, 12);  // the months before
    days += date_detail::kDaysBeforeMonth[months];
    if (months >= 2 && is_leap_year(d.year)) ++days;
    days += d.day;
    return static_cast<std::int32_t>(days);
}

namespace date_detail {

// Days of the years from 1980 to the year before, for the years 1980 to
// 2299: the day numbers of nearly every date are read from it instead of
// computed.
inline constexpr std::int32_t kFirstTabledYear = 1980;
inline constexpr std::int32_t kLastTabledYear = 2299;
inline constexpr auto kDaysBeforeYear = [] {
    std::array<std::int32_t, kLastTabledYear - kFirstTabledYear + 1> days{};
    for (std::int32_t y = kFirstTabledYear; y <= kLastTabledYear; ++y)
        days[static_cast<std::size_t>(y - kFirstTabledYear)] = day_number_computed(Date{0, 1, y});
    return days;
}();

}  // namespace date_detail

// Days of the years from 1980 to the year before, plus the days of the months
// before, plus the day: 1 January 1980 is day 1. For a year before 1980 only
// the days within the year count. A month of 0 counts no month before it, a
// month above 12 counts the twelve.
[[gnu::always_inline]] constexpr std::int32_t day_number(const Date& d) {
    using namespace date_detail;
    if (d.year < kFirstTabledYear || d.year > kLastTabledYear) return day_number_computed(d);
    const std::int32_t months = std::clamp(d.month - 1, 0, 12);  // the months before
    const std::int32_t leap_day = months >= 2 && is_leap_year(d.year) ? 1 : 0;
    return kDaysBeforeYear[static_cast<std::size_t>(d.year - kFirstTabledYear)] + kDaysBeforeMonth[months] +
           leap_day + d.day;
}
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
