// Date words resolved against a fixed clock and zone, written as the bounds of a search.
#include "app_infra/search/dates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app_infra/search/fixed_clock.h"
#include "app_infra/search/query.h"

namespace zarvo::search {
namespace {

using testing::fixed_clock;

constexpr const char* kOpenStart = "0001-01-01T00:00:00Z";
constexpr const char* kOpenEnd = "9999-12-31T23:59:59.999Z";

struct BoundsCase {
  const char* zone;
  const char* now;  // UTC
  const char* query;
  const char* start;  // nullptr: no date range, and one bad_date error at the operator
  const char* end;
};

// Parses the case's query alone; a case without bounds expects one bad_date error spanning the
// whole query and no date range.
void expect_bounds(const BoundsCase& c) {
  SCOPED_TRACE(std::string(c.zone) + " " + c.now + " " + c.query);
  const ParsedQuery parsed = parse_search_query(c.query, fixed_clock(c.zone, c.now));
  if (c.start == nullptr) {
    EXPECT_FALSE(parsed.date_range.has_value());
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(parsed.errors[0].code, "bad_date");
    const auto length = static_cast<std::uint32_t>(std::string(c.query).size());
    EXPECT_EQ(parsed.errors[0].span, (std::pair<std::uint32_t, std::uint32_t>{0, length}));
    return;
  }
  EXPECT_TRUE(parsed.errors.empty());
  ASSERT_TRUE(parsed.date_range.has_value());
  EXPECT_EQ(parsed.date_range->start, c.start);
  EXPECT_EQ(parsed.date_range->end, c.end);
}

TEST(DateWords, ResolveToLocalDayBoundsForAFixedClockAndZone) {
  const BoundsCase cases[] = {
      // Periods across month and year ends, leap years and Monday-to-Sunday weeks.
      {"Europe/Berlin", "2025-01-15T12:00:00Z", "date:last-month", "2024-12-01T00:00:00+01:00",
       "2024-12-31T23:59:59.999+01:00"},
      {"Europe/Berlin", "2024-03-31T10:00:00Z", "date:last-month", "2024-02-01T00:00:00+01:00",
       "2024-02-29T23:59:59.999+01:00"},
      {"Europe/Berlin", "2024-02-10T10:00:00Z", "date:THIS-MONTH", "2024-02-01T00:00:00+01:00",
       "2024-02-29T23:59:59.999+01:00"},
      {"Europe/Berlin", "2024-05-06T10:00:00Z", "date:last-week", "2024-04-29T00:00:00+02:00",
       "2024-05-05T23:59:59.999+02:00"},
      {"Europe/Berlin", "2024-05-12T10:00:00Z", "date:this-week", "2024-05-06T00:00:00+02:00",
       "2024-05-12T23:59:59.999+02:00"},
      {"Europe/Berlin", "2024-05-06T10:00:00Z", "date:Yesterday", "2024-05-05T00:00:00+02:00",
       "2024-05-05T23:59:59.999+02:00"},
      // "Today" is the local date: 23:30 UTC is already tomorrow in Berlin.
      {"Europe/Berlin", "2024-05-06T23:30:00Z", "date:today", "2024-05-07T00:00:00+02:00",
       "2024-05-07T23:59:59.999+02:00"},
      {"UTC", "2024-05-01T12:00:00Z", "date:today", "2024-05-01T00:00:00Z",
       "2024-05-01T23:59:59.999Z"},
      // Points: one bound, the other open.
      {"Europe/Berlin", "2024-05-06T10:00:00Z", "before:0d", kOpenStart,
       "2024-05-06T23:59:59.999+02:00"},
      {"Europe/Berlin", "2024-05-06T10:00:00Z", "after:0h", "2024-05-06T00:00:00+02:00", kOpenEnd},
      {"Europe/Berlin", "2024-05-06T10:00:00Z", "after:24h", "2024-05-05T00:00:00+02:00", kOpenEnd},
      {"Europe/Berlin", "2024-05-06T22:30:00Z", "after:25h", "2024-05-05T00:00:00+02:00", kOpenEnd},
      {"Europe/Berlin", "2024-05-06T10:00:00Z", "before:\" 7D \"", kOpenStart,
       "2024-04-29T23:59:59.999+02:00"},
      {"Europe/Berlin", "2024-05-06T10:00:00Z", "after:2024-W01-1", "2024-01-01T00:00:00+01:00",
       kOpenEnd},
      // A later operator replaces the bound of an earlier one; the parser does not order them.
      {"UTC", "2024-05-06T10:00:00Z", "after:2024-01-01 after:2024-02-01", "2024-02-01T00:00:00Z",
       kOpenEnd},
      {"UTC", "2024-05-06T10:00:00Z", "date:today before:yesterday", "2024-05-06T00:00:00Z",
       "2024-05-05T23:59:59.999Z"},
      // ISO 8601 forms: calendar, ordinal, week, basic and extended, six-digit years.
      {"UTC", "2024-05-06T10:00:00Z", "date:2024-060", "2024-02-29T00:00:00Z",
       "2024-02-29T23:59:59.999Z"},
      {"UTC", "2024-05-06T10:00:00Z", "date:20240501", "2024-05-01T00:00:00Z",
       "2024-05-01T23:59:59.999Z"},
      {"UTC", "2024-05-06T10:00:00Z", "date:2024122", "2024-05-01T00:00:00Z",
       "2024-05-01T23:59:59.999Z"},
      {"UTC", "2024-05-06T10:00:00Z", "date:2024W183", "2024-05-01T00:00:00Z",
       "2024-05-01T23:59:59.999Z"},
      {"UTC", "2024-05-06T10:00:00Z", "date:+002024-05-01", "2024-05-01T00:00:00Z",
       "2024-05-01T23:59:59.999Z"},
      {"UTC", "2024-05-06T10:00:00Z", "date:2020-W53-5", "2021-01-01T00:00:00Z",
       "2021-01-01T23:59:59.999Z"},
      {"UTC", "2024-05-06T10:00:00Z", "date:2024-366", "2024-12-31T00:00:00Z",
       "2024-12-31T23:59:59.999Z"},
      {"UTC", "2024-05-06T10:00:00Z", "after:+000000-01-01", "0000-01-01T00:00:00Z", kOpenEnd},
      // Not dates, or not of the operator's kind.
      {"UTC", "2024-05-06T10:00:00Z", "before:2024-02-30", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:2024-13-01", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "before:week", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:3d", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:2024-0501", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:2024-w18-3", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:2021-W53-1", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:2023-366", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:+2024-05-01", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:+010000-01-01", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "after:+7d", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "after:1.5h", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "after:", nullptr, nullptr},
      // Counts whose span cannot be represented give no date, never an overflow.
      {"UTC", "2024-05-06T10:00:00Z", "before:99999999999d", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "before:9223372036854775807d", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "before:9223372036854775807h", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "before:99999999999999999999h", nullptr, nullptr},
      // A year before 0000 cannot be written in RFC 3339.
      {"UTC", "2024-05-06T10:00:00Z", "after:-000001-12-31", nullptr, nullptr},
      {"UTC", "2024-05-06T10:00:00Z", "date:-009999-001", nullptr, nullptr},
  };
  for (const auto& c : cases) expect_bounds(c);
}

TEST(DateWords, MidnightGapsAndOverlapsTakeTheOffsetTheRulesPrescribe) {
  const BoundsCase cases[] = {
      // Havana moves clocks from 00:00 to 01:00 on 10 March 2024: that midnight does not exist,
      // so both bounds carry the offset in force when the query runs, not either offset of the day.
      {"America/Havana", "2024-01-15T12:00:00Z", "date:2024-03-10", "2024-03-10T00:00:00-05:00",
       "2024-03-10T23:59:59.999-05:00"},
      {"America/Havana", "2024-06-15T12:00:00Z", "date:2024-03-10", "2024-03-10T00:00:00-04:00",
       "2024-03-10T23:59:59.999-04:00"},
      // Havana moves clocks from 01:00 back to 00:00 on 5 November 2023: midnight occurs twice
      // and its first occurrence (-04:00) counts, for the end of that day too.
      {"America/Havana", "2024-01-15T12:00:00Z", "date:2023-11-05", "2023-11-05T00:00:00-04:00",
       "2023-11-05T23:59:59.999-04:00"},
      {"America/Havana", "2024-01-15T12:00:00Z", "date:2023-11-06", "2023-11-06T00:00:00-05:00",
       "2023-11-06T23:59:59.999-05:00"},
      // São Paulo skipped midnight on 4 November 2018.
      {"America/Sao_Paulo", "2018-10-01T12:00:00Z", "date:2018-11-04", "2018-11-04T00:00:00-03:00",
       "2018-11-04T23:59:59.999-03:00"},
      {"America/Sao_Paulo", "2018-12-01T12:00:00Z", "date:2018-11-04", "2018-11-04T00:00:00-02:00",
       "2018-11-04T23:59:59.999-02:00"},
      {"America/Sao_Paulo", "2018-12-01T12:00:00Z", "date:2018-11-05", "2018-11-05T00:00:00-02:00",
       "2018-11-05T23:59:59.999-02:00"},
      // Before standard time the rules give local mean time, whose offset has seconds
      // (-05:29:28 in Havana) and which RFC 3339 cannot write: the operator reports bad_date.
      {"America/Havana", "2024-01-15T12:00:00Z", "after:1880-01-01", nullptr, nullptr},
      {"America/Havana", "2024-01-15T12:00:00Z", "date:1880-01-01", nullptr, nullptr},
  };
  for (const auto& c : cases) expect_bounds(c);
}

TEST(DateWords, RelativeCountsAcceptOnlyDigitsAndTheUnitAndNeverOverflow) {
  struct Case {
    const char* value;
    char unit;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"7d", 'd', 7},
      {"7D", 'd', 7},
      {"007d", 'd', 7},
      {"0h", 'h', 0},
      {"9223372036854775807d", 'd', INT64_MAX},
      {"9223372036854775808d", 'd', std::nullopt},
      {"+7d", 'd', std::nullopt},
      {"-7d", 'd', std::nullopt},
      {"7 d", 'd', std::nullopt},
      {"1.5h", 'h', std::nullopt},
      {"d", 'd', std::nullopt},
      {"7h", 'd', std::nullopt},
      {"\xd9\xa7"
       "d",
       'd', std::nullopt},  // an Arabic-Indic seven is not an ASCII digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(parse_relative_count(c.value, c.unit), c.expected);
  }
}

TEST(DateWords, WeekAndMonthSpansStopAtTheEdgesOfTheRepresentableYears) {
  using date::year;
  EXPECT_FALSE(month_span(year{-9999} / 1 / 15, -1).has_value());
  EXPECT_FALSE(week_span(year{-9999} / 1 / 3, -1).has_value());  // a week in year -10000
  const auto last = month_span(year{9999} / 12 / 15, 0);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->last, year{9999} / 12 / 31);
  const LocalClock clock = fixed_clock("UTC", "2024-05-06T10:00:00Z");
  EXPECT_FALSE(resolve_point_date("7400000d", year{2024} / 5 / 6, clock).has_value());
}

}  // namespace
}  // namespace zarvo::search
