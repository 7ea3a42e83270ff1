// Date words resolved in the local time zone.
#include "app_infra/search/dates.h"

#include <cstddef>

#include "app_infra/search/rfc3339.h"
#include "text/lowercase.h"
#include "text/white_space.h"

namespace zarvo::search {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Floor division, so instants before the epoch fall on the earlier day. -1 s gives day -1, and
// -86,400 s gives exactly day -1.
std::int64_t floor_days(std::int64_t seconds) {
  return seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
}

// Sub-second time is dropped by flooring, so the value rounds toward the earlier second, also
// before the epoch.
std::int64_t now_seconds(const LocalClock& clock) {
  return date::floor<std::chrono::seconds>(clock.now()).time_since_epoch().count();
}

// The date of an instant seen in a fixed offset, both in seconds.
std::optional<CalendarDate> date_at(std::int64_t utc_seconds, std::int64_t offset_seconds) {
  std::int64_t local = 0;
  // An offset that would overflow the sum gives nullopt instead of wrapping around.
  if (__builtin_add_overflow(utc_seconds, offset_seconds, &local)) return std::nullopt;
  return date_from_day_number(floor_days(local));
}

std::optional<CalendarDate> hours_before_now(std::int64_t hours, const LocalClock& clock) {
  const std::int64_t now = now_seconds(clock);
  // The offset is the one in force now, not at the earlier instant. For example, 12h at 08:00
  // local with offset +02:00 is 06:00 UTC. Going back gives 18:00 UTC the previous day, which is
  // 20:00 local, so the previous date.
  const std::int64_t offset = clock.offset_at(date::sys_seconds{std::chrono::seconds{now}}).count();
  std::int64_t span = 0;
  std::int64_t then = 0;
  // A count whose hours overflow 64-bit seconds, or whose subtraction from now overflows, gives
  // nullopt.
  if (__builtin_mul_overflow(hours, std::int64_t{3600}, &span)) return std::nullopt;
  if (__builtin_sub_overflow(now, span, &then)) return std::nullopt;
  return date_at(then, offset);
}

// The wall time is placed on the day and gets the offset of that day's local midnight, even when
// the offset at the bound's own time differs.
std::optional<std::string> day_bound(const CalendarDate& day, std::chrono::seconds time_of_day,
                                     std::uint32_t nanoseconds, const LocalClock& clock) {
  Timestamp bound;
  bound.local = date::local_days{day} + time_of_day;
  bound.nanoseconds = nanoseconds;
  bound.offset = local_offset_for_date(day, clock);
  auto text = format_rfc3339(bound);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace

CalendarDate local_today_date(const LocalClock& clock) {
  const std::int64_t now = now_seconds(clock);
  const std::int64_t offset = clock.offset_at(date::sys_seconds{std::chrono::seconds{now}}).count();
  // The local date can be missing only when the offset pushes the day number outside the
  // representable range.
  if (const auto local = date_at(now, offset)) return *local;
  // The clock's range keeps the UTC date well inside the representable years.
  return date_at(now, 0).value_or(CalendarDate{date::year{1970} / 1 / 1});
}

std::optional<CalendarDate> resolve_point_date(std::string_view value, const CalendarDate& today,
                                               const LocalClock& clock) {
  // Words are matched case-insensitively after trimming, but the ISO parse below gets the trimmed
  // text with its original case.
  const std::string trimmed = text::trim_white_space_lossy(value);
  if (trimmed.empty()) return std::nullopt;
  const std::string lowered = text::to_lower_full(trimmed);
  if (lowered == "today") return today;
  if (lowered == "yesterday") return add_days(today, -1);
  // The ISO forms are tried before the relative counts. Both need distinct shapes, since a count
  // must end in its unit letter.
  if (const auto iso = parse_iso8601_date(trimmed)) return iso;
  // Counts are never negative, so their negation is defined.
  if (const auto days = parse_relative_count(trimmed, 'd')) return add_days(today, -*days);
  if (const auto hours = parse_relative_count(trimmed, 'h')) return hours_before_now(*hours, clock);
  return std::nullopt;
}

// Unlike the point words, Nd and Nh are not period words and give nullopt here.
std::optional<DayPeriod> resolve_day_or_period(std::string_view value, const CalendarDate& today) {
  const std::string trimmed = text::trim_white_space_lossy(value);
  if (trimmed.empty()) return std::nullopt;
  const std::string lowered = text::to_lower_full(trimmed);
  if (lowered == "this-month") return month_span(today, 0);
  if (lowered == "last-month") return month_span(today, -1);
  if (lowered == "yesterday") {
    const auto day = add_days(today, -1);
    if (!day) return std::nullopt;
    return DayPeriod{*day, *day};
  }
  if (lowered == "this-week") return week_span(today, 0);
  if (lowered == "last-week") return week_span(today, -1);
  if (lowered == "today") return DayPeriod{today, today};
  if (const auto iso = parse_iso8601_date(trimmed)) return DayPeriod{*iso, *iso};
  return std::nullopt;
}

// The unit is compared with the lowercased text, so callers pass it lowercase. A bare unit, a
// sign, or a space inside the text is rejected.
std::optional<std::int64_t> parse_relative_count(std::string_view value, char unit) {
  const std::string lowered = text::to_lower_full(value);
  if (lowered.size() < 2 || lowered.back() != unit) return std::nullopt;
  std::int64_t count = 0;
  for (std::size_t i = 0; i + 1 < lowered.size(); ++i) {
    const char c = lowered[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Each step is checked, so "9223372036854775808d", one past the signed 64-bit maximum, gives
    // nullopt.
    if (__builtin_mul_overflow(count, std::int64_t{10}, &count) ||
        __builtin_add_overflow(count, std::int64_t{c - '0'}, &count)) {
      return std::nullopt;
    }
  }
  return count;
}

// The day moves back to its Monday and then by whole weeks. For example, Wednesday 2024-05-01 with
// delta -1 gives 2024-04-22..2024-04-28. The edges of the representable range give nullopt.
std::optional<DayPeriod> week_span(const CalendarDate& day, int week_delta) {
  const auto iso_weekday =
      static_cast<std::int64_t>(date::weekday{date::sys_days{day}}.iso_encoding());
  const std::int64_t monday = day_number(day) - (iso_weekday - 1) + 7 * std::int64_t{week_delta};
  const auto first = date_from_day_number(monday);
  const auto last = date_from_day_number(monday + 6);
  if (!first || !last) return std::nullopt;
  return DayPeriod{*first, *last};
}

std::optional<DayPeriod> month_span(const CalendarDate& day, int month_delta) {
  // year_month arithmetic carries across years, so January 2024 moved by -1 is December 2023. The
  // first day is day 1 and the last day is date::last, which accounts for leap February.
  const date::year_month month = day.year() / day.month() + date::months{month_delta};
  const int year = static_cast<int>(month.year());
  if (year < kMinDateYear || year > kMaxDateYear) return std::nullopt;
  return DayPeriod{CalendarDate{month / 1}, CalendarDate{month / date::last}};
}

std::chrono::seconds local_offset_for_date(const CalendarDate& day, const LocalClock& clock) {
  const auto info = clock.info_at(date::local_seconds{date::local_days{day}});
  // A midnight skipped by a clock change, or rules that return nothing, fall through to the offset
  // in force now.
  if (info &&
      (info->result == date::local_info::unique || info->result == date::local_info::ambiguous)) {
    // For a midnight that occurs twice, `first` is the earlier of the two instants.
    return info->first.offset;
  }
  return clock.offset_at(date::floor<std::chrono::seconds>(clock.now()));
}

std::optional<std::string> start_of_day_rfc3339(const CalendarDate& day, const LocalClock& clock) {
  return day_bound(day, std::chrono::seconds{0}, 0, clock);
}

std::optional<std::string> end_of_day_rfc3339(const CalendarDate& day, const LocalClock& clock) {
  // The end bound keeps millisecond precision: 23:59:59 plus 999,000,000 ns.
  return day_bound(day,
                   std::chrono::hours{23} + std::chrono::minutes{59} + std::chrono::seconds{59},
                   999'000'000, clock);
}

}  // namespace zarvo::search
