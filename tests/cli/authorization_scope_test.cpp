// Which scope a request needs (with the minute's grace on `from` only) and whether a granted scope
// covers it.
#include "cli/authorization_scope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// 2026-03-10T12:00:00Z
const auto kNow = std::chrono::system_clock::time_point(1'773'144'000s);
// Fixing the clock to kNow makes every age in the cases below exact.
const BrokerClock kClock = [] { return kNow; };
// Shorthand for the widest scope. It serves as both an expected need and a grant to compare
// against.
const BrokerGrantScope kAll = BrokerGrantScope::AllRetainedHistory{};

BrokerSearchRequest search(std::optional<std::string> from, std::optional<std::string> to) {
  BrokerSearchRequest request;
  request.query = "q";
  request.from = std::move(from);
  request.to = std::move(to);
  return request;
}

BrokerTimelineRequest timeline(std::string from) {
  // The timeline end is always kNow, so only `from` sets the needed scope.
  return BrokerTimelineRequest{std::move(from), "2026-03-10T12:00:00Z"};
}

TEST(AuthorizationScope, NeededScopeMeasuresFromWithGraceAndToWithoutIt) {
  struct Case {
    std::string label;
    BrokeredCaptureRequest request;
    BrokerGrantScope needed;
  };
  // `from` gets one minute of grace past each window: 24h30s back still needs only the last day,
  // but 24h61s back needs seven days. `to` gets no grace, so 24h30s back already needs seven days,
  // while exactly 24h back stays within the last day.
  const Case cases[] = {
      {"from 24h30s ago, inside the grace", search("2026-03-09T11:59:30Z", std::nullopt),
       kLastDayScope},
      {"from 24h61s ago", search("2026-03-09T11:58:59Z", std::nullopt), kLast7DaysScope},
      {"from two days ago", search("2026-03-08T12:00:00Z", "2026-03-10T00:00:00Z"),
       kLast7DaysScope},
      {"only to 24h30s ago, no grace", search(std::nullopt, "2026-03-09T11:59:30Z"),
       kLast7DaysScope},
      {"only to exactly a day ago", search(std::nullopt, "2026-03-09T12:00:00Z"), kLastDayScope},
      {"only to eight days ago", search(std::nullopt, "2026-03-02T12:00:00Z"), kAll},
      {"from seven days and the grace ago", search("2026-03-03T11:59:00Z", std::nullopt),
       kLast7DaysScope},
      {"from seven days and the grace and 1 ms ago",
       search("2026-03-03T11:58:59.999Z", std::nullopt), kAll},
      {"from in another offset", search("2026-03-09T13:59:30+02:00", std::nullopt), kLastDayScope},
      {"from in the future", search("2027-01-01T00:00:00Z", std::nullopt), kLastDayScope},
      {"from before 1970", search("1960-01-01T00:00:00Z", std::nullopt), kAll},
      {"neither time", search(std::nullopt, std::nullopt), kLastDayScope},
      {"from that does not parse", search("yesterday", "2026-03-01T00:00:00Z"), kLastDayScope},
      {"timeline from 3 days ago", timeline("2026-03-07T12:00:00Z"), kLast7DaysScope},
      {"timeline from a month ago", timeline("2026-02-10T12:00:00Z"), kAll},
      {"speakers", BrokerSpeakersRequest{}, kLastDayScope},
      {"show text", BrokeredCaptureRequest::ShowText{"f1.x"}, kLastDayScope},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needed_scope_for(c.request, kClock), c.needed) << c.label;
  }
}

TEST(AuthorizationScope, OnlyANarrowerKnownGrantFailsTheCheckAndTheMessageNamesBothScopes) {
  struct Case {
    BrokerGrantScope needed;
    std::optional<std::string> granted;  // none: the approval carried no grant
    std::optional<std::string> message;  // none: covered
  };
  // Shared middle of every failure message. It closes the backticked needed scope, then suggests a
  // command using that scope's command-line name.
  const std::string widen = "`). Widen it in Zarvo under Settings -> Data -> Access, or run ";
  // No grant, an equal or wider grant, and unrecognized scope names (including a wrong-case
  // `LastDay`) all pass. Only a known grant narrower than the need fails.
  const Case cases[] = {
      {kAll, std::nullopt, std::nullopt},
      {kLastDayScope, "lastDay", std::nullopt},
      {kLast7DaysScope, "lastDay",
       "CLI Access was granted at `last-day`, which does not cover this request (`last-7-days" +
           widen + "`zarvo access request --scope last-7-days`."},
      {kAll, "lastDay",
       "CLI Access was granted at `last-day`, which does not cover this request (`all-retained" +
           widen + "`zarvo access request --scope all-retained`."},
      {kLast7DaysScope, "last7Days", std::nullopt},
      {kAll, "last7Days",
       "CLI Access was granted at `last-7-days`, which does not cover this request (`all-retained" +
           widen + "`zarvo access request --scope all-retained`."},
      {kAll, "allRetained", std::nullopt},
      {kAll, "forever", std::nullopt},
      {kAll, "LastDay", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<AuthorizationGrant> grant;
    // The grant's other fields are placeholders here. Only the scope string affects the verdict.
    if (c.granted) grant = AuthorizationGrant{"g", "A", *c.granted, true};
    const auto verdict = verify_granted_scope(c.needed, grant);
    const std::string label = c.granted.value_or("no grant");
    if (!c.message) {
      EXPECT_TRUE(verdict) << label;
      continue;
    }
    ASSERT_FALSE(verdict) << label;
    EXPECT_EQ(verdict.error().code, CliErrorCode::ScopeNotGranted);
    EXPECT_EQ(verdict.error().exit_status, 22);
    EXPECT_FALSE(verdict.error().retryable);
    // Failures are code 22 and not retryable, and the message names the granted scope and the
    // needed scope by their command-line names.
    EXPECT_EQ(verdict.error().message, *c.message) << label;
  }
}

TEST(AuthorizationScope, CommandLineNamesFollowTheDayThresholds) {
  // 0 and 1 days map to last-day, 2 through 7 to last-7-days, and 8 or more to all-retained.
  EXPECT_EQ(scope_command_line_name(BrokerGrantScope::RecentDays{0}), "last-day");
  EXPECT_EQ(scope_command_line_name(BrokerGrantScope::RecentDays{1}), "last-day");
  EXPECT_EQ(scope_command_line_name(BrokerGrantScope::RecentDays{2}), "last-7-days");
  EXPECT_EQ(scope_command_line_name(BrokerGrantScope::RecentDays{7}), "last-7-days");
  EXPECT_EQ(scope_command_line_name(BrokerGrantScope::RecentDays{8}), "all-retained");
  EXPECT_EQ(scope_command_line_name(kAll), "all-retained");
}

}  // namespace
}  // namespace zarvo
