// Calendar dates of the date words: the representable range (years -9999 to 9999), day
// arithmetic that cannot overflow, and the ISO 8601 date forms.
#pragma once

#include <date/date.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zarvo::search {

using CalendarDate = date::year_month_day;

inline constexpr int kMinDateYear = -9999;
inline constexpr int kMaxDateYear = 9999;

// Days since 1970-01-01 of a valid date.
std::int64_t day_number(const CalendarDate& day);
// The date of a day number; nullopt outside the representable range.
std::optional<CalendarDate> date_from_day_number(std::int64_t days);
// `day` moved by `delta` days; nullopt when the result leaves the range (or the sum overflows).
std::optional<CalendarDate> add_days(const CalendarDate& day, std::int64_t delta);

// The value of exactly `count` ASCII digits (at most nine) at `pos` of `text`; nullopt when any
// is missing or not a digit. The date and timestamp readers share it.
std::optional<int> read_ascii_digits(std::string_view text, std::size_t pos, std::size_t count);

// A date in any complete ISO 8601 form, basic or extended, and nothing else: calendar
// (2024-05-01, 20240501), ordinal (2024-122, 2024122) or week date (2024-W18-3, 2024W183). The
// year has four digits, or a sign and six digits. Dates that do not exist give nullopt.
std::optional<CalendarDate> parse_iso8601_date(std::string_view text);

}  // namespace zarvo::search
