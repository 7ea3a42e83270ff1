// RFC 3339 reading and writing for the search engine.
#include "app_infra/search/rfc3339.h"

#include <cstdlib>

#include "app_infra/search/calendar_date.h"

namespace zarvo::search {

namespace {

// Only ASCII '0' to '9' count as digits.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bounds test makes a short text fail here instead of reading past its end.
bool expect(std::string_view text, std::size_t pos, char c) {
  return pos < text.size() && text[pos] == c;
}

// Writes the last `width` decimal digits of `value`, zero-padded, and moves `p` past them.
void put_digits(char*& p, unsigned value, int width) {
  // Fills from the right: value 7 with width 2 writes "07".
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  p += width;
}

}  // namespace

// Whole UTC seconds decide first, nanoseconds only break ties; 10:00+01:00 is 09:00Z and so comes
// before 09:30Z.
bool instant_before(const Timestamp& a, const Timestamp& b) {
  const auto sa = a.utc_seconds();
  const auto sb = b.utc_seconds();
  if (sa != sb) return sa < sb;
  return a.nanoseconds < b.nanoseconds;
}

// Every field sits at a fixed offset, so a field with too few or too many digits misplaces the
// separators and fails.
std::optional<Timestamp> parse_rfc3339(std::string_view text) {
  const auto year = read_ascii_digits(text, 0, 4);
  const auto month = read_ascii_digits(text, 5, 2);
  const auto day = read_ascii_digits(text, 8, 2);
  if (!year || !month || !day || !expect(text, 4, '-') || !expect(text, 7, '-')) {
    return std::nullopt;
  }
  // Only "T" or "t" may join date and time; a space is rejected.
  if (!expect(text, 10, 'T') && !expect(text, 10, 't')) return std::nullopt;
  const auto hour = read_ascii_digits(text, 11, 2);
  const auto minute = read_ascii_digits(text, 14, 2);
  const auto second = read_ascii_digits(text, 17, 2);
  if (!hour || !minute || !second || !expect(text, 13, ':') || !expect(text, 16, ':')) {
    return std::nullopt;
  }
  // ok() rejects impossible days such as February 30; the range checks reject hour 24 and second
  // 60.
  const date::year_month_day ymd{date::year{*year}, date::month{static_cast<unsigned>(*month)},
                                 date::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  std::size_t pos = 19;
  std::uint32_t nanoseconds = 0;
  if (expect(text, pos, '.')) {
    ++pos;
    const std::size_t first = pos;
    // The first fraction digit is tenths: ".5" adds 5 × 100,000,000. After nine digits the scale
    // reaches 0, so further digits add nothing and the fraction is cut.
    std::uint32_t scale = 100'000'000;
    while (pos < text.size() && is_digit(text[pos])) {
      nanoseconds += static_cast<std::uint32_t>(text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A "." with no digit after it is rejected.
    if (pos == first) return std::nullopt;
  }

  std::chrono::seconds offset{0};
  if (expect(text, pos, 'Z') || expect(text, pos, 'z')) {
    ++pos;
  } else if (expect(text, pos, '+') || expect(text, pos, '-')) {
    // The sign applies to the whole offset: "-05:30" gives -(5 h + 30 min) = -19800 s.
    const bool negative = text[pos] == '-';
    const auto offset_hours = read_ascii_digits(text, pos + 1, 2);
    const auto offset_minutes = read_ascii_digits(text, pos + 4, 2);
    if (!offset_hours || !offset_minutes || !expect(text, pos + 3, ':') || *offset_hours > 23 ||
        *offset_minutes > 59) {
      return std::nullopt;
    }
    offset = std::chrono::hours{*offset_hours} + std::chrono::minutes{*offset_minutes};
    if (negative) offset = -offset;
    // Skips the sign and the five characters "HH:MM".
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Any character after the offset makes the text invalid.
  if (pos != text.size()) return std::nullopt;

  Timestamp timestamp;
  // The clock time is kept as written and the offset stored beside it; utc_seconds() derives the
  // instant.
  timestamp.local = date::local_days{ymd} + std::chrono::hours{*hour} +
                    std::chrono::minutes{*minute} + std::chrono::seconds{*second};
  timestamp.nanoseconds = nanoseconds;
  timestamp.offset = offset;
  return timestamp;
}

AppResult<std::string> format_rfc3339(const Timestamp& timestamp) {
  const long long offset_seconds = timestamp.offset.count();
  // For example an offset of 30 s or of 86400 s fails here, while -19800 s passes.
  if (offset_seconds % 60 != 0 || std::llabs(offset_seconds) >= 86400) {
    return AppInfraError::InvalidSearchRequest(
        "the UTC offset of " + std::to_string(offset_seconds) +
        " seconds is not a whole number of minutes under a day, as RFC 3339 requires");
  }
  // Floor division in 64 bits: the library's day count is narrower than a count of seconds.
  const std::int64_t seconds = timestamp.local.time_since_epoch().count();
  // Plain division rounds toward zero; for seconds = -1 it gives day 0, so 1 is taken off to reach
  // day -1, and the time of day becomes -1 + 86400 = 86399, which is 23:59:59.
  const std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  const auto day = date_from_day_number(days);
  // A day number with no date yields the message about "the date" instead of a year.
  const int year = day ? static_cast<int>(day->year()) : 0;
  if (!day || year < 0 || year > 9999) {
    const std::string which = day ? "the year " + std::to_string(year) : "the date";
    return AppInfraError::InvalidSearchRequest(
        which + " lies outside the years 0000 to 9999 that RFC 3339 can write");
  }
  const date::year_month_day ymd = *day;
  // Always in [0, 86400) because `days` was floored.
  const date::hh_mm_ss<std::chrono::seconds> time{std::chrono::seconds{seconds - days * 86400}};

  // "YYYY-MM-DDTHH:MM:SS.fffffffff+HH:MM" at most.
  char text[40];
  char* p = text;
  put_digits(p, static_cast<unsigned>(year), 4);
  *p++ = '-';
  put_digits(p, static_cast<unsigned>(ymd.month()), 2);
  *p++ = '-';
  put_digits(p, static_cast<unsigned>(ymd.day()), 2);
  *p++ = 'T';
  put_digits(p, static_cast<unsigned>(time.hours().count()), 2);
  *p++ = ':';
  put_digits(p, static_cast<unsigned>(time.minutes().count()), 2);
  *p++ = ':';
  put_digits(p, static_cast<unsigned>(time.seconds().count()), 2);
  // All nine digits are written, then trailing zeros dropped: 500,000,000 becomes ".5",
  // 120,000,000 becomes ".12".
  if (timestamp.nanoseconds != 0) {
    *p++ = '.';
    char* fraction = p;
    put_digits(p, timestamp.nanoseconds, 9);
    while (p > fraction && p[-1] == '0') --p;
  }
  // A zero offset is written "Z", never "+00:00".
  if (offset_seconds == 0) {
    *p++ = 'Z';
  } else {
    // -19800 s is 330 minutes, written "-05:30".
    const long long minutes = std::llabs(offset_seconds) / 60;
    *p++ = offset_seconds < 0 ? '-' : '+';
    put_digits(p, static_cast<unsigned>(minutes / 60), 2);
    *p++ = ':';
    put_digits(p, static_cast<unsigned>(minutes % 60), 2);
  }
  // Only the written part of the buffer is copied.
  std::string out(text, p);
  return out;
}

AppResult<std::string> format_rfc3339_for_search(const Timestamp& timestamp) {
  Timestamp utc = timestamp;
  // Subtracting the offset gives the UTC clock time, so 10:00+02:00 becomes 08:00 with offset zero
  // and is written "08:00:00Z".
  utc.local = date::local_seconds{timestamp.utc_seconds().time_since_epoch()};
  utc.offset = std::chrono::seconds{0};
  return format_rfc3339(utc);
}

}  // namespace zarvo::search
