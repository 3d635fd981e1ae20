/*
 * Converts record dates between DDMMYYYY texts, split parts, day numbers and YYYYMMDD texts. The
 * text overloads of is_valid_date and day_number go through split_date, which takes impossible
 * dates as they come, so a caller that needs a real calendar date tests is_valid_date itself.
 * TodayClock holds the one piece of state that outlives a call.
 */
#include "common/dates.h"

#include <cstdio>
#include <ctime>
#include <algorithm>

#include "common/fixed_field.h"

namespace common {

Date split_date(std::string_view t) {
    // Nearly every date is eight digits, which the leading-digits reading of
    // each part gives straight as their values.
    constexpr std::size_t kDateLength = 8;
    // Characters past the eighth are ignored here and in the slower reading below.
    if (t.size() >= kDateLength) {
        std::int32_t d[kDateLength];
        unsigned not_digit = 0;
        for (std::size_t i = 0; i < kDateLength; ++i) {
            // A character below '0' gives a negative difference, which turns into a huge unsigned
            // value, so the single test against 9 refuses both sides.
            d[i] = static_cast<unsigned char>(t[i]) - '0';
            not_digit |= static_cast<unsigned>(d[i]) > 9u ? 1u : 0u;
        }
        if (not_digit == 0)
            return Date{d[0] * 10 + d[1], d[2] * 10 + d[3], ((d[4] * 10 + d[5]) * 10 + d[6]) * 10 + d[7]};
    }
    // Short or partly blank texts land here: " 1012024" gives day 1, month 1, year 2024, and a
    // part the text does not reach gives 0.
    return Date{leading_number(field(t, 0, 2)), leading_number(field(t, 2, 2)),
                leading_number(field(t, 4, 4))};
}

std::int32_t days_in_month(std::int32_t month, std::int32_t year) {
    static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool is_valid_date(const Date& d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.month, d.year);
}

bool is_valid_date(std::string_view t) { return is_valid_date(split_date(t)); }

std::int32_t day_number(const Date& d) {
    // Leap years from year 1 up to and including y (y >= 0).
    auto leaps_through = [](std::int64_t y) { return y / 4 - y / 100 + y / 400; };
    // Days before the first of each month of a common year; [12] is the whole year.
    static constexpr std::int32_t kBefore[13] = {0,   31,  59,  90,  120, 151, 181,
                                                 212, 243, 273, 304, 334, 365};
    std::int64_t days = 0;
    // For 1981 this is 365 plus one leap day (480 - 479), so 1 January 1981 is day 367.
    if (d.year > 1980)
        days += 365 * (static_cast<std::int64_t>(d.year) - 1980) +
                leaps_through(d.year - 1) - leaps_through(1979);
    // The clamp also keeps the index inside kBefore for months such as 0 or 13.
    const std::int32_t months = std::clamp(d.month - 1, 0, 12);  // the months before
    days += kBefore[months];
    // From March on the leap day has passed: 1 March 1980 is 59 + 1 + 1 = 61.
    if (months >= 2 && is_leap_year(d.year)) ++days;
    days += d.day;
    return static_cast<std::int32_t>(days);
}

std::int32_t day_number(std::string_view t) { return day_number(split_date(t)); }

Date date_of_day_number(std::int32_t day) {
    Date d{1, 1, 1980};
    if (day < 1) return Date{0, 0, 0};
    // Whole years, then whole months, are taken off while more days remain than they hold, so day
    // 366 stays 31 December 1980 and day 367 becomes 1 January 1981.
    std::int32_t left = day;
    while (left > (is_leap_year(d.year) ? 366 : 365)) left -= is_leap_year(d.year) ? 366 : 365, ++d.year;
    while (left > days_in_month(d.month, d.year)) left -= days_in_month(d.month, d.year), ++d.month;
    d.day = left;
    return d;
}

YyyymmddText yyyymmdd_of(std::string_view t) {
    // Character k of DDMMYYYY goes to position kTo[k]; missing ones are blanks.
    static constexpr std::size_t kTo[8] = {6, 7, 4, 5, 0, 1, 2, 3};
    YyyymmddText out;
    out.chars.fill(' ');
    const std::size_t held = std::min<std::size_t>(t.size(), 8);
    // "31122024" becomes "20241231"; the short "3112" becomes four blanks and "1231", which sorts
    // before any date with a year in digits.
    for (std::size_t k = 0; k < held; ++k) out.chars[kTo[k]] = t[k];
    return out;
}

std::string to_yyyymmdd(std::string_view t) { return std::string(yyyymmdd_of(t).view()); }

std::string_view TodayClock::today() {
    const std::time_t now = std::time(nullptr);
    if (text_.empty() || now / 60 != minute_) {
        minute_ = now / 60;
        text_ = today_yyyymmdd();
    }
    // The view points into text_, so a later call that refreshes the date invalidates it.
    return text_;
}

std::string today_yyyymmdd() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Three ints of at most 11 characters each and the terminator fit.
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

}  // namespace common
