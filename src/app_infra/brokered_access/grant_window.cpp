// Grant windows applied to requested ranges and to stored capture times. Requested times keep
// their full fraction and offset until they are written; the window itself is in whole
// milliseconds, so comparisons are made between instants of seconds and nanoseconds.
#include "app_infra/brokered_access/grant_window.h"

#include <compare>
#include <string>

#include "app_infra/brokered_access/broker_time.h"

namespace zarvo {

namespace {

// An instant as whole seconds since the epoch and the nanoseconds after them.
struct Instant {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  auto operator<=>(const Instant&) const = default;

  static Instant of(const search::Timestamp& time) {
    return {time.utc_seconds().time_since_epoch().count(), time.nanoseconds};
  }
  static Instant of_unix_ms(std::uint64_t unix_ms) {
    return {static_cast<std::int64_t>(unix_ms / 1000),
            static_cast<std::uint32_t>(unix_ms % 1000) * 1'000'000};
  }
};

// One end of a clamped range: a requested time, or a window edge in milliseconds.
struct RangeEnd {
  std::optional<search::Timestamp> requested;
  std::uint64_t edge_ms = 0;
};

// A requested end is written as given (moved to UTC); a window edge, or a requested time that
// RFC 3339 cannot write in UTC, is written from the edge's milliseconds.
std::string format_range_end(const RangeEnd& end) {
  if (end.requested) {
    auto text = search::format_rfc3339_for_search(*end.requested);
    if (text) return std::move(*text);
  }
  return format_unix_ms(end.edge_ms);
}

AppResult<std::optional<search::Timestamp>> parse_optional(std::optional<std::string_view> text) {
  if (!text) return std::optional<search::Timestamp>{};
  auto parsed = parse_rfc3339(*text);
  if (!parsed) return parsed.error();
  return std::optional<search::Timestamp>{*parsed};
}

// The scope a request starting at `start` would have needed, or nothing when the start lies at
// most the grace before the window start.
std::optional<BrokerGrantScope> required_scope_for(const search::Timestamp& start,
                                                   std::uint64_t window_start_ms,
                                                   std::uint64_t now_ms) {
  const std::uint64_t start_ms = unix_ms_of_timestamp(start);
  if (saturating_sub(window_start_ms, start_ms) <= kBrokerScopeGraceMs) return std::nullopt;
  const std::uint64_t span = saturating_sub(now_ms, start_ms + kBrokerScopeGraceMs);
  if (span > kBrokerSevenDaysMs) return BrokerGrantScope::AllRetainedHistory{};
  return BrokerGrantScope::RecentDays{span <= kBrokerDayMs ? 1u : 7u};
}

}  // namespace

std::uint64_t grant_window_start_ms(const BrokerGrantScope& scope, std::uint64_t now_ms) {
  const auto* recent = scope.recent_days();
  if (recent == nullptr) return 0;
  return saturating_sub(now_ms, std::uint64_t{recent->days} * kBrokerDayMs);
}

AppResult<ScopedDateRange> scoped_date_range(const BrokerGrantScope& scope,
                                             std::optional<std::string_view> requested_start,
                                             std::optional<std::string_view> requested_end,
                                             const BrokerClock& clock) {
  const std::uint64_t now_ms = current_unix_ms(clock);
  if (scope.is_all_retained_history() && !requested_start && !requested_end) {
    return ScopedDateRange{};
  }
  const std::uint64_t window_start_ms = grant_window_start_ms(scope, now_ms);

  const auto start = parse_optional(requested_start);
  if (!start) return start.error();
  const auto end = parse_optional(requested_end);
  if (!end) return end.error();

  // Equal instants take the window start, and the requested end.
  RangeEnd effective_start{std::nullopt, window_start_ms};
  if (*start && Instant::of(**start) > Instant::of_unix_ms(window_start_ms)) {
    effective_start.requested = **start;
  }
  RangeEnd effective_end{std::nullopt, now_ms};
  if (*end && Instant::of(**end) <= Instant::of_unix_ms(now_ms)) effective_end.requested = **end;

  const auto instant_of = [](const RangeEnd& e) {
    return e.requested ? Instant::of(*e.requested) : Instant::of_unix_ms(e.edge_ms);
  };
  if (instant_of(effective_end) < instant_of(effective_start)) {
    return AppInfraError::InvalidSearchRequest(std::string(kOutsideGrantScopeMessage));
  }

  ScopedDateRange out;
  if (scope.recent_days() != nullptr && *start) {
    out.required_scope = required_scope_for(**start, window_start_ms, now_ms);
  }
  out.date_range = search::SearchDateRangeRefinement{format_range_end(effective_start),
                                                     format_range_end(effective_end)};
  return out;
}

AppResult<bool> timestamp_within_scope(const BrokerGrantScope& scope, std::string_view time_text,
                                       const BrokerClock& clock) {
  if (scope.is_all_retained_history()) return true;
  const auto time = parse_rfc3339(time_text);
  if (!time) return time.error();
  const std::uint64_t window_start_ms = grant_window_start_ms(scope, current_unix_ms(clock));
  return Instant::of(*time) >= Instant::of_unix_ms(window_start_ms);
}

AppResult<bool> range_overlaps_scope(const BrokerGrantScope& scope, std::string_view start_text,
                                     std::string_view end_text, const BrokerClock& clock) {
  if (scope.is_all_retained_history()) return true;
  const auto end = parse_rfc3339(end_text);
  if (!end) return end.error();
  const std::uint64_t window_start_ms = grant_window_start_ms(scope, current_unix_ms(clock));
  if (Instant::of(*end) < Instant::of_unix_ms(window_start_ms)) return false;
  // The start must still be a valid time, though it cannot change the answer.
  const auto start = parse_rfc3339(start_text);
  if (!start) return start.error();
  return true;
}

std::string_view required_scope_label(const BrokerGrantScope& scope) {
  const auto* recent = scope.recent_days();
  if (recent == nullptr || recent->days >= 8) return "allRetained";
  return recent->days < 2 ? "lastDay" : "last7Days";
}

}  // namespace zarvo
