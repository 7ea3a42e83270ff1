/*
 * Checks how a grant's scope becomes a time window ending at now, with every case run against a
 * clock fixed at kNowMs. grant_window_start_ms gives the window start. scoped_date_range clamps a
 * requested start and end into the window and names a wider scope when the start reaches too far
 * back. timestamp_within_scope and range_overlaps_scope test single captures and recordings
 * against the window start. Parse failures come back as InvalidSearchRequest errors carrying the
 * time parser's text.
 */
#include "app_infra/brokered_access/grant_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zarvo {
namespace {

using std::chrono::system_clock;

// 2024-05-10T12:00:00.500Z
constexpr std::uint64_t kNowMs = 1'715'342'400'500;

BrokerClock clock_at_ms(std::int64_t unix_ms) {
  // The clock never moves, so the window start and end are the same in every call of a case.
  return [unix_ms] { return system_clock::time_point{std::chrono::milliseconds{unix_ms}}; };
}

const BrokerGrantScope kAll = BrokerGrantScope::AllRetainedHistory{};
BrokerGrantScope days(std::uint32_t n) { return BrokerGrantScope::RecentDays{n}; }

// Seven days is 7 × 86,400,000 = 604,800,000 ms before now. Scopes longer than the time since the
// epoch stop at 0 instead of wrapping. The largest day count does this, and so does a one-day
// scope at 86,399,999 ms, one millisecond short of a day.
TEST(GrantWindow, WindowStartNeverFallsBeforeTheEpoch) {
  EXPECT_EQ(grant_window_start_ms(kAll, kNowMs), 0u);
  EXPECT_EQ(grant_window_start_ms(days(0), kNowMs), kNowMs);
  EXPECT_EQ(grant_window_start_ms(days(7), kNowMs), kNowMs - 604'800'000);
  EXPECT_EQ(grant_window_start_ms(days(4'294'967'295u), kNowMs), 0u);
  EXPECT_EQ(grant_window_start_ms(days(1), 86'399'999), 0u);
}

// One scoped_date_range case. start and end are what the caller asked for, and range_start and
// range_end are the clamped UTC strings. required is the wider scope the request would need, or
// nullopt when the grant's own scope is enough.
struct RangeCase {
  const char* name;
  BrokerGrantScope scope;
  std::optional<std::string_view> start;
  std::optional<std::string_view> end;
  // Expected range; both null means no range at all.
  const char* range_start;
  const char* range_end;
  std::optional<BrokerGrantScope> required;
};

TEST(GrantWindow, RequestedRangesAreClampedToTheWindowAndAskForTheScopeTheyNeeded) {
  // A start up to 60 s before the window start is clamped without asking for more. Otherwise the
  // required scope comes from the time between the requested start and now, less that 60 s grace:
  // at most one day needs one day, at most seven days needs seven, and more needs all history.
  // With a zero-day scope, a start one day and 60 s back counts as exactly one day, and one
  // millisecond earlier is over it.
  const RangeCase cases[] = {
      {"all retained, nothing asked: unbounded", kAll, std::nullopt, std::nullopt, nullptr, nullptr,
       std::nullopt},
      {"all retained, only an end", kAll, std::nullopt, "2024-05-01T10:00:00+02:00",
       "1970-01-01T00:00:00Z", "2024-05-01T08:00:00Z", std::nullopt},
      {"all retained, an end after now is now", kAll, std::nullopt, "2030-01-01T00:00:00Z",
       "1970-01-01T00:00:00Z", "2024-05-10T12:00:00.5Z", std::nullopt},
      {"an end one nanosecond after now is now", kAll, std::nullopt,
       "2024-05-10T12:00:00.500000001Z", "1970-01-01T00:00:00Z", "2024-05-10T12:00:00.5Z",
       std::nullopt},
      {"all retained keeps the start's full fraction in UTC", kAll,
       "2024-05-01T10:00:00.123456+02:00", std::nullopt, "2024-05-01T08:00:00.123456Z",
       "2024-05-10T12:00:00.5Z", std::nullopt},
      {"last 7 days, nothing asked", days(7), std::nullopt, std::nullopt, "2024-05-03T12:00:00.5Z",
       "2024-05-10T12:00:00.5Z", std::nullopt},
      {"a start 30 s before the window is clamped silently", days(7), "2024-05-03T11:59:30.5Z",
       std::nullopt, "2024-05-03T12:00:00.5Z", "2024-05-10T12:00:00.5Z", std::nullopt},
      {"a start exactly the grace before the window is clamped silently", days(1),
       "2024-05-09T11:59:00.5Z", std::nullopt, "2024-05-09T12:00:00.5Z", "2024-05-10T12:00:00.5Z",
       std::nullopt},
      {"a start 61 s before a 7-day window needs all history", days(7), "2024-05-03T11:58:59.5Z",
       std::nullopt, "2024-05-03T12:00:00.5Z", "2024-05-10T12:00:00.5Z", kAll},
      {"a start 61 s before a 1-day window needs 7 days", days(1), "2024-05-09T11:58:59.5Z",
       std::nullopt, "2024-05-09T12:00:00.5Z", "2024-05-10T12:00:00.5Z", days(7)},
      {"1-day grant, start 3 days ago", days(1), "2024-05-07T12:00:00.5Z", std::nullopt,
       "2024-05-09T12:00:00.5Z", "2024-05-10T12:00:00.5Z", days(7)},
      {"1-day grant, start 10 days ago", days(1), "2024-04-30T12:00:00.5Z", std::nullopt,
       "2024-05-09T12:00:00.5Z", "2024-05-10T12:00:00.5Z", kAll},
      {"0-day grant, start 5 minutes ago", days(0), "2024-05-10T11:55:00.5Z", std::nullopt,
       "2024-05-10T12:00:00.5Z", "2024-05-10T12:00:00.5Z", days(1)},
      {"a span of exactly one day needs one day", days(0), "2024-05-09T11:59:00.5Z", std::nullopt,
       "2024-05-10T12:00:00.5Z", "2024-05-10T12:00:00.5Z", days(1)},
      {"a span one ms over a day needs 7 days", days(0), "2024-05-09T11:59:00.499Z", std::nullopt,
       "2024-05-10T12:00:00.5Z", "2024-05-10T12:00:00.5Z", days(7)},
      {"a span of exactly 7 days needs 7 days", days(0), "2024-05-03T11:59:00.5Z", std::nullopt,
       "2024-05-10T12:00:00.5Z", "2024-05-10T12:00:00.5Z", days(7)},
      {"a span one ms over 7 days needs all history", days(0), "2024-05-03T11:59:00.499Z",
       std::nullopt, "2024-05-10T12:00:00.5Z", "2024-05-10T12:00:00.5Z", kAll},
      {"the required scope ignores the end", days(1), "2024-05-07T12:00:00.5Z",
       "2024-05-09T13:00:00Z", "2024-05-09T12:00:00.5Z", "2024-05-09T13:00:00Z", days(7)},
      {"start equal to end inside the window", days(7), "2024-05-08T00:00:00.25+01:00",
       "2024-05-07T23:00:00.250Z", "2024-05-07T23:00:00.25Z", "2024-05-07T23:00:00.25Z",
       std::nullopt},
      {"a start inside the window keeps sub-millisecond digits", days(7),
       "2024-05-09T00:00:00.000000009Z", std::nullopt, "2024-05-09T00:00:00.000000009Z",
       "2024-05-10T12:00:00.5Z", std::nullopt},
  };
  // Ends after now are cut to now, even one nanosecond after. The output keeps the start's own
  // fraction, written in UTC with trailing zeros dropped.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto range = scoped_date_range(c.scope, c.start, c.end, clock_at_ms(kNowMs));
    ASSERT_TRUE(range) << range.error().message();
    if (c.range_start == nullptr) {
      EXPECT_FALSE(range->date_range);
    } else {
      ASSERT_TRUE(range->date_range);
      EXPECT_EQ(range->date_range->start, c.range_start);
      EXPECT_EQ(range->date_range->end, c.range_end);
    }
    EXPECT_EQ(range->required_scope, c.required);
  }
}

// The end gets no grace: one millisecond before the window start already fails. A start after now
// with no end fails too, since the end then defaults to now and would precede it, and an end
// before the start fails the same way. The start is parsed first, so a bad start is the error
// reported even when the end is garbage.
TEST(GrantWindow, RangesOutsideTheWindowAndUnparseableTimesFail) {
  struct Case {
    const char* name;
    BrokerGrantScope scope;
    std::optional<std::string_view> start;
    std::optional<std::string_view> end;
    const char* message;
  };
  const Case cases[] = {
      {"an end before the window start", days(1), std::nullopt, "2024-05-09T12:00:00.499Z",
       "requested broker time range is outside the grant scope"},
      {"a start after now without an end", kAll, "2024-05-10T12:00:00.501Z", std::nullopt,
       "requested broker time range is outside the grant scope"},
      {"an end before the start", kAll, "2024-05-02T00:00:00Z", "2024-05-01T00:00:00Z",
       "requested broker time range is outside the grant scope"},
      {"the start is parsed before the end", kAll, "2024-05-01", "garbage",
       "the 'separator' component could not be parsed"},
      {"an unparseable end", days(7), "2024-05-08T00:00:00Z", "2024-05-08T00:00:00",
       "the 'offset hour' component could not be parsed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto range = scoped_date_range(c.scope, c.start, c.end, clock_at_ms(kNowMs));
    ASSERT_FALSE(range);
    EXPECT_EQ(range.error().kind(), AppInfraError::Kind::InvalidSearchRequest);
    EXPECT_EQ(range.error().text(), c.message);
  }
}

TEST(GrantWindow, AClockBefore1970CountsAsTheEpoch) {
  // A clock 48 hours before the epoch is read as the epoch, so a seven-day window both starts and
  // ends there.
  const BrokerClock before_1970 = [] { return system_clock::time_point{std::chrono::hours{-48}}; };
  const auto week = scoped_date_range(days(7), std::nullopt, std::nullopt, before_1970);
  ASSERT_TRUE(week);
  ASSERT_TRUE(week->date_range);
  EXPECT_EQ(week->date_range->start, "1970-01-01T00:00:00Z");
  EXPECT_EQ(week->date_range->end, "1970-01-01T00:00:00Z");

  // A start before 1970 counts as the epoch, which is the window start: no wider scope is needed.
  const auto early = scoped_date_range(days(1), "1969-12-01T00:00:00Z", std::nullopt, before_1970);
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->required_scope);

  // An end before the epoch falls before the window start and fails like any other early end.
  const auto end_before =
      scoped_date_range(kAll, std::nullopt, "1969-12-31T00:00:00Z", before_1970);
  ASSERT_FALSE(end_before);
  EXPECT_EQ(end_before.error().text(), "requested broker time range is outside the grant scope");

  // Every capture since 1970 lies in a window that starts at the epoch.
  const auto inside = timestamp_within_scope(days(1), "1970-01-01T00:00:00Z", before_1970);
  ASSERT_TRUE(inside);
  EXPECT_TRUE(*inside);
}

// A capture is inside when it is at or after the window start, compared as instants across offsets
// and down to nanoseconds; future times count as inside. An all-history scope answers true without
// parsing, so only a day scope reports a bad time.
TEST(GrantWindow, ACaptureIsInsideFromTheWindowStartOnWithNoUpperBound) {
  struct Case {
    const char* name;
    BrokerGrantScope scope;
    const char* time;
    bool inside;
  };
  const Case cases[] = {
      {"exactly the window start", days(1), "2024-05-09T12:00:00.5Z", true},
      {"the window start in another offset", days(1), "2024-05-09T14:00:00.500+02:00", true},
      {"one millisecond earlier", days(1), "2024-05-09T12:00:00.499Z", false},
      {"one nanosecond earlier", days(1), "2024-05-09T12:00:00.499999999Z", false},
      {"in the future", days(1), "2099-01-01T00:00:00Z", true},
      {"all retained does not parse", kAll, "not a time", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inside = timestamp_within_scope(c.scope, c.time, clock_at_ms(kNowMs));
    ASSERT_TRUE(inside) << inside.error().message();
    EXPECT_EQ(*inside, c.inside);
  }
  const auto bad = timestamp_within_scope(days(1), "not a time", clock_at_ms(kNowMs));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "the 'year' component could not be parsed");
}

// A recording overlaps when its end is at or after the window start. The end is parsed first. An
// end before the window returns false without the start ever being read, while an end inside the
// window leads to parsing the start, whose failure is an error. All history again parses nothing.
TEST(GrantWindow, ARecordingOverlapsWhenItsEndReachesTheWindow) {
  struct Case {
    const char* name;
    BrokerGrantScope scope;
    const char* start;
    const char* end;
    std::optional<bool> overlaps;  // nullopt: a parse failure
  };
  const Case cases[] = {
      {"started 2 days ago, ended an hour ago", days(1), "2024-05-08T12:00:00.5Z",
       "2024-05-10T11:00:00.5Z", true},
      {"ended 25 hours ago, invalid start unread", days(1), "garbage", "2024-05-09T11:00:00.5Z",
       false},
      {"ended at the window start", days(1), "2024-05-09T11:00:00Z", "2024-05-09T12:00:00.5Z",
       true},
      {"inside, but the start does not parse", days(1), "garbage", "2024-05-10T11:00:00Z",
       std::nullopt},
      {"the end does not parse", days(1), "2024-05-10T11:00:00Z", "garbage", std::nullopt},
      {"all retained parses nothing", kAll, "garbage", "garbage", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto overlaps = range_overlaps_scope(c.scope, c.start, c.end, clock_at_ms(kNowMs));
    if (!c.overlaps) {
      ASSERT_FALSE(overlaps);
      EXPECT_EQ(overlaps.error().text(), "the 'year' component could not be parsed");
      continue;
    }
    ASSERT_TRUE(overlaps) << overlaps.error().message();
    EXPECT_EQ(*overlaps, *c.overlaps);
  }
}

// Day counts up to 1 map to lastDay, 2 through 7 to last7Days, and anything larger, like the
// all-history scope itself, to allRetained.
TEST(GrantWindow, RequiredScopeLabelsFollowTheDayThresholds) {
  struct Case {
    BrokerGrantScope scope;
    const char* label;
  };
  const Case cases[] = {
      {kAll, "allRetained"},
      {days(0), "lastDay"},
      {days(1), "lastDay"},
      {days(2), "last7Days"},
      {days(7), "last7Days"},
      {days(8), "allRetained"},
      {days(4'294'967'295u), "allRetained"},
  };
  for (const auto& c : cases) EXPECT_EQ(required_scope_label(c.scope), c.label);
}

}  // namespace
}  // namespace zarvo
