// RFC 3339 reading, and writing in UTC for the search predicates.
#include "app_infra/search/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace zarvo::search {
namespace {

// Each case parses a timestamp and writes it back in UTC. The shift can cross a day or year, so
// 2024-12-31T20:00:00-05:30 becomes 2025-01-01T01:30:00Z. Trailing fraction zeros are dropped, so
// .120000000 becomes .12 and .000 vanishes.
TEST(Rfc3339, SearchFormIsTheSameInstantInUtcWithoutTrailingZeros) {
  struct Case {
    const char* input;
    const char* expected;  // nullptr: InvalidSearchRequest
  };
  const Case cases[] = {
      {"2024-05-01T00:00:00+02:00", "2024-04-30T22:00:00Z"},
      {"2024-05-01T23:59:59.999+02:00", "2024-05-01T21:59:59.999Z"},
      {"9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59.999Z"},
      {"2024-05-01T00:00:00.000Z", "2024-05-01T00:00:00Z"},
      {"2024-05-01T00:00:00.120000000Z", "2024-05-01T00:00:00.12Z"},
      {"2024-05-01T00:00:00.000000001-00:00", "2024-05-01T00:00:00.000000001Z"},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
      {"2024-12-31T20:00:00-05:30", "2025-01-01T01:30:00Z"},
      {"0000-01-01T00:30:00+01:00", nullptr},  // year -1 in UTC
      {"9999-12-31T23:00:00-05:00", nullptr},  // year 10000 in UTC
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Every case must parse, including the two whose UTC year falls outside 0000 to 9999; only the
    // search writer refuses those two.
    const auto parsed = parse_rfc3339(c.input);
    ASSERT_TRUE(parsed.has_value());
    const auto written = format_rfc3339_for_search(*parsed);
    if (c.expected == nullptr) {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(written.error().kind(), AppInfraError::Kind::InvalidSearchRequest);
      // rfind from position 0 returns 0 only when the message begins with the prefix.
      EXPECT_EQ(written.error().message().rfind("invalid search request: ", 0), 0u);
    } else {
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(*written, c.expected);
    }
  }
}

// The cases cover impossible calendar days (30 February, 29 February in 2023), hour 24, minute or
// second 60, a missing offset, a space for the T, an offset without a colon or of 24 hours, an
// empty fraction, trailing text, a leading sign and a one-digit month.
TEST(Rfc3339, RejectsTextsThatAreNotCompleteValidTimestamps) {
  const char* const cases[] = {
      "",
      "yesterday",
      "2024-05-01",
      "2024-02-30T00:00:00Z",
      "2023-02-29T00:00:00Z",
      "2024-05-01T24:00:00Z",
      "2024-05-01T00:60:00Z",
      "2024-05-01T00:00:60Z",
      "2024-05-01T00:00:00",
      "2024-05-01 00:00:00Z",
      "2024-05-01T00:00:00+0200",
      "2024-05-01T00:00:00+24:00",
      "2024-05-01T00:00:00.Z",
      "2024-05-01T00:00:00Z ",
      "+2024-05-01T00:00:00Z",
      "2024-5-01T00:00:00Z",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_rfc3339(text).has_value());
  }
}

TEST(Rfc3339, LocalFormRefusesOffsetsWithSecondsAndYearsBeforeZero) {
  Timestamp local_mean_time;
  local_mean_time.local = date::local_days{date::year{1880} / 1 / 1};
  // This offset of -05:29:28 carries seconds, which the hh:mm offset form cannot hold, so writing
  // fails.
  local_mean_time.offset = -std::chrono::seconds{5 * 3600 + 29 * 60 + 28};
  EXPECT_FALSE(format_rfc3339(local_mean_time).has_value());

  Timestamp before_zero;
  before_zero.local = date::local_days{date::year{-1} / 12 / 31};
  EXPECT_FALSE(format_rfc3339(before_zero).has_value());

  Timestamp offset_kept;
  offset_kept.local = date::local_days{date::year{2024} / 5 / 1};
  // The -150 minute offset is written as -02:30 and the local time stays as given, not moved to
  // UTC.
  offset_kept.offset = std::chrono::minutes{-150};
  EXPECT_EQ(format_rfc3339(offset_kept).value(), "2024-05-01T00:00:00-02:30");
}

}  // namespace
}  // namespace zarvo::search
