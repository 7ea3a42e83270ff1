/*
 * Tests the RFC 3339 parser and the millisecond helpers built on it. Malformed text is refused as
 * an invalid search request, and its text names the component that failed to parse or the value
 * out of range. A parsed time keeps its offset and its full nanosecond fraction next to the UTC
 * instant. unix_ms_of_timestamp reduces a parsed time to whole Unix milliseconds clamped at zero,
 * and format_unix_ms and format_broker_unix_ms write milliseconds back as UTC text.
 */
#include "app_infra/brokered_access/broker_time.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace zarvo {
namespace {

TEST(BrokerTime, EachMalformedOrImpossibleTimeNamesItsFault) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Matching is strict. A single-digit field, a missing T, a space in its place, a decimal comma
  // or an offset without its colon each fail at the component named in the case, and trailing
  // characters, a space included, are refused. Day ranges follow the month and leap years, so a
  // 29th day of the second month fails in a common year but parses in a leap year.
  const Case cases[] = {
      {"", "the 'year' component could not be parsed"},
      {"24-05-01T10:00:00Z", "the 'year' component could not be parsed"},
      {"\xef\xbc\x92"
       "024-05-01T10:00:00Z",
       "the 'year' component could not be parsed"},
      {"2024/05/01T10:00:00Z", "a character literal was not valid"},
      {"2024-5-01T10:00:00Z", "the 'month' component could not be parsed"},
      {"2024-05-1T10:00:00Z", "the 'day' component could not be parsed"},
      {"2024-05-01", "the 'separator' component could not be parsed"},
      {"2024-05-01 10:00:00Z", "the 'separator' component could not be parsed"},
      {"2024-05-01T1:00:00Z", "the 'hour' component could not be parsed"},
      {"2024-05-01T10-00-00Z", "a character literal was not valid"},
      {"2024-05-01T10:0:00Z", "the 'minute' component could not be parsed"},
      {"2024-05-01T10:00", "a character literal was not valid"},
      {"2024-05-01T10:00:0Z", "the 'second' component could not be parsed"},
      {"2024-05-01T10:00:00.Z", "the 'subsecond' component could not be parsed"},
      {"2024-05-01T10:00:00,5Z", "the 'offset hour' component could not be parsed"},
      {"2024-05-01T10:00:00", "the 'offset hour' component could not be parsed"},
      {"2024-05-01T10:00:00+2:00", "the 'offset hour' component could not be parsed"},
      {"2024-05-01T10:00:00+0200", "a character literal was not valid"},
      {"2024-05-01T10:00:00+02:0", "the 'offset minute' component could not be parsed"},
      {"2024-05-01T10:00:00Zjunk", "unexpected trailing characters; the end of input was expected"},
      {"2024-05-01T10:00:00+02:00 ",
       "unexpected trailing characters; the end of input was expected"},
      {"2024-13-01T00:00:00Z", "month was not in range"},
      {"2024-00-01T00:00:00Z", "month was not in range"},
      {"2024-05-00T00:00:00Z", "day was not in range"},
      {"2024-04-31T00:00:00Z", "day was not in range"},
      {"2024-02-30T00:00:00Z", "day was not in range"},
      {"2023-02-29T00:00:00Z", "day was not in range"},
      {"2024-05-01T24:00:00Z", "hour was not in range"},
      {"2024-05-01T23:60:00Z", "minute was not in range"},
      {"2024-05-01T23:59:60Z", "second was not in range"},
      {"2024-05-01T10:00:00+24:00", "offset hour was not in range"},
      {"2024-05-01T10:00:00-01:60", "offset minute was not in range"},
      // The whole shape is read before any value is checked.
      {"2024-13-01T10:00:00", "the 'offset hour' component could not be parsed"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind(), AppInfraError::Kind::InvalidSearchRequest) << c.text;
    // text() is the bare complaint, without the kind's prefix that message() adds.
    EXPECT_EQ(parsed.error().text(), c.message) << c.text;
  }
}

TEST(BrokerTime, ParsedTimesKeepTheirOffsetAndFullFraction) {
  struct Case {
    const char* text;
    std::int64_t utc_seconds;
    std::uint32_t nanoseconds;
    std::int64_t offset_seconds;
  };
  // Lowercase t and z are accepted, and fraction digits past the ninth are dropped. utc_seconds
  // applies the offset, so 12:00 at +02:00 and 09:30 at -00:30 give the same second as 10:00Z. A
  // moment 1 ms short of the epoch has -1 seconds plus 999 ms of fraction.
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", 1'714'557'600, 0, 0},
      {"2024-05-01t10:00:00.123456789987z", 1'714'557'600, 123'456'789, 0},
      {"2024-05-01T12:00:00.000000001+02:00", 1'714'557'600, 1, 7'200},
      {"2024-05-01T09:30:00.5-00:30", 1'714'557'600, 500'000'000, -1'800},
      {"2024-02-29T23:59:59+23:59", 1'709'164'859, 0, 86'340},
      {"1969-12-31T23:59:59.999Z", -1, 999'000'000, 0},
      {"0000-01-01T00:00:00Z", -62'167'219'200, 0, 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(parsed->utc_seconds().time_since_epoch().count(), c.utc_seconds) << c.text;
    EXPECT_EQ(parsed->nanoseconds, c.nanoseconds) << c.text;
    EXPECT_EQ(parsed->offset.count(), c.offset_seconds) << c.text;
  }
}

TEST(BrokerTime, WholeMillisecondsDropSubMillisecondDigitsAndClampBefore1970) {
  struct Case {
    const char* text;
    std::uint64_t unix_ms;
  };
  // Digits below a millisecond are dropped, not rounded, so .123999 gives 123. Any instant before
  // the epoch gives 0, including 00:30 at +01:00, which is 30 minutes before it.
  const Case cases[] = {
      {"2024-05-01T10:00:00.123999Z", 1'714'557'600'123},
      {"2024-05-01T12:00:00.0009+02:00", 1'714'557'600'000},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.999Z", 0},
      {"1970-01-01T00:30:00+01:00", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(unix_ms_of_timestamp(*parsed), c.unix_ms) << c.text;
  }
}

TEST(BrokerTime, UnixMillisecondsAreWrittenInUtcWithoutTrailingZerosAndPastTheLastYearAsEpoch) {
  struct Case {
    std::uint64_t unix_ms;
    const char* text;
  };
  // Trailing zeros of the fraction are cut, so 120 ms is written .12 and 100 ms .1, while 5 ms
  // keeps its leading zeros as .005. The last millisecond with a four-digit year is the largest
  // value written; anything past it comes out as the epoch.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1'714'557'600'123, "2024-05-01T10:00:00.123Z"},
      {1'714'557'600'100, "2024-05-01T10:00:00.1Z"},
      {1'714'557'600'005, "2024-05-01T10:00:00.005Z"},
      {1'714'557'600'000, "2024-05-01T10:00:00Z"},
      {1'714'557'600'120, "2024-05-01T10:00:00.12Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'000, "1970-01-01T00:00:00Z"},
      {std::numeric_limits<std::uint64_t>::max(), "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_unix_ms(c.unix_ms), c.text) << c.unix_ms;
    // The two functions must give the same text for every case.
    EXPECT_EQ(format_broker_unix_ms(c.unix_ms), c.text) << c.unix_ms;
  }
}

}  // namespace
}  // namespace zarvo
