// Date words of the query language ("today", "yesterday", "3d", "12h", "last-week", ISO 8601
// dates) resolved in the local time zone, and the RFC 3339 bounds of a local day.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/search/calendar_date.h"
#include "app_infra/search/local_clock.h"

namespace zarvo::search {

// A first and a last day, both included.
struct DayPeriod {
  CalendarDate first;
  CalendarDate last;

  bool operator==(const DayPeriod&) const = default;
};

// Today's date in the local time zone; the UTC date when the local one cannot be represented.
CalendarDate local_today_date(const LocalClock& clock);

// The point words of before: and after: (today, yesterday, an ISO 8601 date, Nd, Nh). Nh reads
// the clock: N hours before now, dated in the offset in force now.
std::optional<CalendarDate> resolve_point_date(std::string_view value, const CalendarDate& today,
                                               const LocalClock& clock);

// The period words of date: (this-month, last-month, yesterday, this-week, last-week, today, an
// ISO 8601 date).
std::optional<DayPeriod> resolve_day_or_period(std::string_view value, const CalendarDate& today);

// N of "Nd" or "Nh": ASCII digits then the unit letter, either case, nothing else. Counts beyond
// the signed 64-bit range give nullopt.
std::optional<std::int64_t> parse_relative_count(std::string_view value, char unit);

// The Monday-to-Sunday week of `day`, moved by `week_delta` weeks.
std::optional<DayPeriod> week_span(const CalendarDate& day, int week_delta);
// The month of `day`, moved by `month_delta` months.
std::optional<DayPeriod> month_span(const CalendarDate& day, int month_delta);

// The UTC offset of local midnight on `day`: of its first occurrence when it occurs twice, and
// the offset in force now when it does not occur or the rules cannot say.
std::chrono::seconds local_offset_for_date(const CalendarDate& day, const LocalClock& clock);

// "YYYY-MM-DDT00:00:00" and "YYYY-MM-DDT23:59:59.999", both with the offset of the day's local
// midnight. nullopt when RFC 3339 cannot write the bound: a year before 0000, or an offset with
// a seconds part, as local mean time before standard time has.
std::optional<std::string> start_of_day_rfc3339(const CalendarDate& day, const LocalClock& clock);
std::optional<std::string> end_of_day_rfc3339(const CalendarDate& day, const LocalClock& clock);

}  // namespace zarvo::search
