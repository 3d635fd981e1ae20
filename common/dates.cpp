/*
 * Converts record dates between DDMMYYYY text, day counts and sortable YYYYMMDD text, and supplies
 * today's date. The text overloads split their input first, then hand over to the inline
 * calculations on Date.
 */
#include "common/dates.h"

#include <cstdio>
#include <ctime>
#include <algorithm>

#include "common/fixed_field.h"

namespace common {

Date split_date_by_parts(std::string_view t) {
    return Date{leading_number(field(t, 0, 2)), leading_number(field(t, 2, 2)), leading_number(field(t, 4, 4))};
}

bool is_valid_date(std::string_view t) { return is_valid_date(split_date(t)); }

std::int32_t day_number(std::string_view t) { return day_number(split_date(t)); }

Date date_of_day_number(std::int32_t day) {
    Date d{1, 1, 1980};
    // Numbers below 1 give the all-zero date, which is_valid_date rejects.
    if (day < 1) return Date{0, 0, 0};
    // Day 60 loses January's 31 and leaves 29, which fits leap February: 29 February 1980.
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
    // Characters past the eighth are ignored; "0103" becomes four blanks and "0301".
    const std::size_t held = std::min<std::size_t>(t.size(), 8);
    for (std::size_t k = 0; k < held; ++k) out.chars[kTo[k]] = t[k];
    return out;
}

std::string to_yyyymmdd(std::string_view t) { return std::string(yyyymmdd_of(t).view()); }

// The view points into text_, so a later call that refreshes the date can invalidate it;
// concurrent calls on one object need outside locking.
std::string_view TodayClock::today() {
    const std::time_t now = std::time(nullptr);
    if (text_.empty() || now / 60 != minute_) {
        minute_ = now / 60;
        text_ = today_yyyymmdd();
    }
    return text_;
}

std::string today_yyyymmdd() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

}  // namespace common
