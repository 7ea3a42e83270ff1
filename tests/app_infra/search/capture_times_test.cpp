// Capture-time projections: a millisecond offset in the stored time's own offset, and errors.
#include "app_infra/search/capture_times.h"

#include <gtest/gtest.h>

namespace zarvo::search {
namespace {

// Each case adds `ms` to `start` and expects the sum written in the start's own offset, with
// fraction digits trimmed of trailing zeros. For example, 1500 ms gives ".5", 61'001 ms gives
// "10:01:01.001", and 23:59:59.9 plus 200 ms rolls into the next day while keeping -05:30.
// Nanosecond fractions survive, so .999999999 plus 1 ms becomes .000999999 in the next year.
TEST(TimestampPlusMs, KeepsTheOffsetAndWritesFractionsOnlyWhenNonZero) {
  struct Case {
    const char* start;
    std::uint64_t ms;
    const char* expected;
  };
  const Case cases[] = {
      {"2024-05-01T10:00:00+02:00", 1500, "2024-05-01T10:00:01.5+02:00"},
      {"2024-05-01T10:00:00+02:00", 0, "2024-05-01T10:00:00+02:00"},
      {"2024-05-01T10:00:00Z", 61'001, "2024-05-01T10:01:01.001Z"},
      {"2024-05-01T23:59:59.9-05:30", 200, "2024-05-02T00:00:00.1-05:30"},
      {"2024-12-31T23:59:59.999999999Z", 1, "2025-01-01T00:00:00.000999999Z"},
  };
  for (const auto& c : cases) {
    auto r = timestamp_plus_ms(c.start, c.ms);
    ASSERT_TRUE(r) << c.start << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
}

// Every refusal has kind FrameBatchFinalize, so each case is told apart by the start of its
// message. A date without a time of day is unparsable, while sums too large to hold and a year
// past 9999 are overflow.
TEST(TimestampPlusMs, RefusesUnparsableTimesOverflowAndUnwritableYears) {
  struct Case {
    const char* start;
    std::uint64_t ms;
    const char* message_prefix;
  };
  const Case cases[] = {
      {"2024-05-01", 0, "failed to finalize frame batch: invalid search timestamp '2024-05-01': "},
      {"2024-05-01T10:00:00Z", 185'542'587'187'200'000ULL,
       "failed to finalize frame batch: search timestamp overflow"},
      {"2024-05-01T10:00:00Z", UINT64_MAX,
       "failed to finalize frame batch: search timestamp overflow"},
      // Below 2^31 days but past year 9999.
      {"9999-12-31T23:59:59Z", 1000, "failed to finalize frame batch: search timestamp overflow"},
  };
  for (const auto& c : cases) {
    auto r = timestamp_plus_ms(c.start, c.ms);
    ASSERT_FALSE(r) << c.start;
    EXPECT_EQ(r.error().kind(), AppInfraError::Kind::FrameBatchFinalize);
    // rfind with position 0 returns 0 only when the message begins with the prefix.
    EXPECT_EQ(r.error().message().rfind(c.message_prefix, 0), 0u) << r.error().message();
  }
}

TEST(NormalizedSourceSessionId, TrimsWhiteSpaceAndTreatsBlankAsAbsent) {
  // Tab, ASCII space and the ideographic space U+3000 are all trimmed; an all-blank value and an
  // absent one both give nullopt.
  EXPECT_EQ(normalized_source_session_id(std::string(" \t abc \u3000")), "abc");
  EXPECT_EQ(normalized_source_session_id(std::string("   ")), std::nullopt);
  EXPECT_EQ(normalized_source_session_id(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zarvo::search
