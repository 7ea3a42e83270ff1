// A grant's window in time, and the rules that apply it: clamping a requested range to the window
// (with the wider scope that the request would have needed), and testing whether one stored
// capture lies inside. Every rule reads the clock once; the window ends at that instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app_infra/app_infra_error.h"
#include "app_infra/brokered_access/broker_clock.h"
#include "app_infra/brokered_access/grant_scope.h"
#include "app_infra/search/search_request.h"

namespace zarvo {

inline constexpr std::uint64_t kBrokerDayMs = 86'400'000;
inline constexpr std::uint64_t kBrokerSevenDaysMs = 604'800'000;
// A requested start at most this far before the window start is clamped without asking for more.
inline constexpr std::uint64_t kBrokerScopeGraceMs = 60'000;

// The text of a range that lies wholly outside the window.
inline constexpr std::string_view kOutsideGrantScopeMessage =
    "requested broker time range is outside the grant scope";

// Where the window of `scope` starts at `now_ms`: the epoch for all retained history, else `days`
// days before now (never before the epoch).
std::uint64_t grant_window_start_ms(const BrokerGrantScope& scope, std::uint64_t now_ms);

struct ScopedDateRange {
  // The clamped range in UTC, or nothing when the search may run unbounded.
  std::optional<search::SearchDateRangeRefinement> date_range;
  // The scope that would have covered the requested start; present exactly when the request was
  // clamped by more than the grace.
  std::optional<BrokerGrantScope> required_scope;
};

// Clamps the requested start and end (RFC 3339 texts) to the window of `scope`, ending now. A text
// that does not parse, or a range that ends before it starts once clamped, is
// AppInfraError::InvalidSearchRequest.
AppResult<ScopedDateRange> scoped_date_range(const BrokerGrantScope& scope,
                                             std::optional<std::string_view> requested_start,
                                             std::optional<std::string_view> requested_end,
                                             const BrokerClock& clock);

// True when the capture time `time_text` is at or after the window start; there is no upper bound.
// Under all retained history the text is not parsed.
AppResult<bool> timestamp_within_scope(const BrokerGrantScope& scope, std::string_view time_text,
                                       const BrokerClock& clock);

// True when a stored range reaches into the window: its end is at or after the window start. The
// start text is parsed only when the end is inside, and its value plays no part.
AppResult<bool> range_overlaps_scope(const BrokerGrantScope& scope, std::string_view start_text,
                                     std::string_view end_text, const BrokerClock& clock);

// "lastDay" below 2 days, "last7Days" below 8, else "allRetained".
std::string_view required_scope_label(const BrokerGrantScope& scope);

}  // namespace zarvo
