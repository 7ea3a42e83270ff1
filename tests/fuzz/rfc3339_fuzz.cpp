// Fuzzes parse_rfc3339, the broker's reading of client times. It accepts exactly the texts that a
// plain reading of the grammar accepts ("YYYY-MM-DD", "T" or "t", "HH:MM:SS", an optional fraction,
// then "Z", "z" or "+HH:MM"/"-HH:MM", every value in range on the proleptic Gregorian calendar, no
// leap second) with the same values; it agrees with the search engine's reader; a refusal names
// what failed; and an accepted time written back reads as the same time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/brokered_access/broker_time.h"
#include "app_infra/search/rfc3339.h"
#include "fuzz/fuzz_check.h"

namespace zarvo {
namespace {

// The values a valid text must read to. The year comes from exactly four digits, so it runs 0 to
// 9999, and offset_minutes carries the sign, e.g. "-05:30" gives -330.
struct Expected {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanoseconds = 0;
  int offset_minutes = 0;
};

// The grammar read the plain way, position by position; nothing when the text is not a time.
std::optional<Expected> expected_time(std::string_view text) {
  std::size_t at = 0;
  // Reads exactly `digits` digits from `at` onward and moves `at` past them. The size check keeps
  // `at` within the text, so later reads never run past its end.
  const auto number = [&](std::size_t digits) -> std::optional<unsigned> {
    if (text.size() - at < digits) return std::nullopt;
    unsigned value = 0;
    for (std::size_t end = at + digits; at < end; ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
    }
    return value;
  };
  // Consumes one character only when it is one of `choices`, so the optional parts can be probed
  // without moving `at` on a miss.
  const auto mark = [&](std::string_view choices) {
    if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
    ++at;
    return true;
  };
  Expected e;
  const auto year = number(4);
  if (!year || !mark("-")) return std::nullopt;
  const auto month = number(2);
  if (!month || !mark("-")) return std::nullopt;
  const auto day = number(2);
  if (!day || !mark("Tt")) return std::nullopt;
  const auto hour = number(2);
  if (!hour || !mark(":")) return std::nullopt;
  const auto minute = number(2);
  if (!minute || !mark(":")) return std::nullopt;
  const auto second = number(2);
  if (!second) return std::nullopt;
  // Digits after the dot are weighted 10^8, 10^7 and so on. From the tenth digit the scale is 0,
  // so extra digits are read but cut off: ".1234567891" gives 123456789 ns.
  if (mark(".")) {
    const std::size_t first = at;
    std::uint32_t scale = 100'000'000;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) {
      e.nanoseconds += static_cast<std::uint32_t>(text[at] - '0') * scale;
    }
    // A dot with no digit after it is refused.
    if (at == first) return std::nullopt;
  }
  if (!mark("Zz")) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    const int sign = text[at++] == '-' ? -1 : 1;
    const auto offset_hour = number(2);
    if (!offset_hour || !mark(":")) return std::nullopt;
    const auto offset_minute = number(2);
    // Offset parts are range-checked here, apart from the date checks below, because they never
    // reach Expected one by one.
    if (!offset_minute || *offset_hour > 23 || *offset_minute > 59) return std::nullopt;
    e.offset_minutes = sign * static_cast<int>(*offset_hour * 60 + *offset_minute);
  }
  // Any text left after the offset refuses the whole time.
  if (at != text.size()) return std::nullopt;
  // Gregorian leap rule applied to every year, year 0 included: 2000 is a leap year, 1900 is not.
  const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Only February gets the extra day, so "2023-02-29" is refused and "2024-02-29" is accepted.
  // Second 60 fails here, so leap seconds are refused.
  if (*month < 1 || *month > 12 || *day < 1 ||
      *day > kDays[*month - 1] + (leap && *month == 2 ? 1 : 0) || *hour > 23 || *minute > 59 ||
      *second > 59) {
    return std::nullopt;
  }
  e.year = static_cast<int>(*year);
  e.month = *month;
  e.day = *day;
  e.hour = *hour;
  e.minute = *minute;
  e.second = *second;
  return e;
}

// Compares the fields rather than the instant, so 12:00Z and 13:00+01:00 count as different.
bool same_time(const search::Timestamp& a, const search::Timestamp& b) {
  return a.local == b.local && a.nanoseconds == b.nanoseconds && a.offset == b.offset;
}

// The local wall time is built from the fields without applying the offset; the offset is compared
// separately.
bool holds(const search::Timestamp& time, const Expected& e) {
  const date::local_days days{date::year{e.year} / date::month{e.month} / date::day{e.day}};
  return time.local == days + std::chrono::hours{e.hour} + std::chrono::minutes{e.minute} +
                           std::chrono::seconds{e.second} &&
         time.nanoseconds == e.nanoseconds && time.offset == std::chrono::minutes{e.offset_minutes};
}

}  // namespace
}  // namespace zarvo

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarvo;
  const std::string_view text = fuzz::as_text(data, size);
  const auto parsed = parse_rfc3339(text);
  const auto expected = expected_time(text);
  const auto searched = search::parse_rfc3339(text);
  // On a mismatch, the report names the broker's verdict or its error message.
  fuzz::check(parsed.has_value() == expected.has_value(),
              "a text is accepted exactly when it is a valid time", text,
              parsed ? "accepted" : parsed.error().message());
  fuzz::check(searched.has_value() == parsed.has_value(),
              "the broker and the search engine accept the same times", text);
  // Only the grammar's plain reading is compared, so the search engine's value is read only once
  // both have accepted.
  if (!parsed) {
    const std::string message = parsed.error().text();
    const bool named = message.ends_with("could not be parsed") ||
                       message.ends_with("was not in range") ||
                       message == "a character literal was not valid" ||
                       message.starts_with("unexpected trailing characters");
    fuzz::check(named, "a refusal names what failed", text, message);
    return 0;
  }
  fuzz::check(holds(*parsed, *expected), "the time holds the values written", text);
  fuzz::check(same_time(*parsed, *searched), "the broker and the search engine read the same time",
              text);
  // The search engine's writer is used for the round trip, so the broker's reader must take its
  // output back.
  const auto written = search::format_rfc3339(*parsed);
  fuzz::check(written.has_value(), "an accepted time can be written", text);
  const auto reread = parse_rfc3339(*written);
  fuzz::check(reread && same_time(*reread, *parsed), "a time written back reads the same", text,
              *written);
  const std::uint64_t unix_ms = unix_ms_of_timestamp(*parsed);
  // Zero and times before it are skipped; so are times past what format_unix_ms can write. Times
  // in range must survive going through UTC text and back.
  if (unix_ms > 0 && unix_ms <= kLargestFormattableUnixMs) {
    const auto utc = parse_rfc3339(format_unix_ms(unix_ms));
    fuzz::check(utc && unix_ms_of_timestamp(*utc) == unix_ms,
                "Unix milliseconds written as a time read back the same", text,
                format_unix_ms(unix_ms));
  }
  return 0;
}
