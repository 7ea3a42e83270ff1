// RFC 3339 parsing component by component, and Unix milliseconds written as RFC 3339 in UTC.
//
// The parser first reads the whole text's shape (digits where digits belong, the fixed
// characters, nothing after the offset) and only then checks that the values exist (month 13,
// February 30, hour 24 and minute 60 are out of range), so a text that is malformed and out of
// range at once reports the malformation.
#include "app_infra/brokered_access/broker_time.h"

#include <date/date.h>

#include <chrono>
#include <optional>

namespace zarvo {

namespace {

constexpr std::string_view kEpochText = "1970-01-01T00:00:00Z";

AppInfraError component_not_parsed(std::string_view name) {
  return AppInfraError::InvalidSearchRequest("the '" + std::string(name) +
                                             "' component could not be parsed");
}

AppInfraError not_in_range(std::string_view name) {
  return AppInfraError::InvalidSearchRequest(std::string(name) + " was not in range");
}

AppInfraError literal_not_valid() {
  return AppInfraError::InvalidSearchRequest("a character literal was not valid");
}

AppInfraError trailing_characters() {
  return AppInfraError::InvalidSearchRequest(
      "unexpected trailing characters; the end of input was expected");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the text left to right; every read either consumes what it expects or consumes nothing.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  // Exactly `count` ASCII digits.
  std::optional<unsigned> digits(std::size_t count) {
    if (text_.size() - pos_ < count) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += count;
    return value;
  }

  // One character equal to `a` or `b`.
  std::optional<char> either(char a, char b) {
    if (pos_ >= text_.size() || (text_[pos_] != a && text_[pos_] != b)) return std::nullopt;
    return text_[pos_++];
  }

  bool literal(char c) { return either(c, c).has_value(); }

  // One or more digits, read as nanoseconds: the first nine count and the rest are dropped.
  std::optional<std::uint32_t> fraction() {
    const std::size_t first = pos_;
    std::uint32_t nanoseconds = 0;
    std::uint32_t scale = 100'000'000;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      nanoseconds += static_cast<std::uint32_t>(text_[pos_] - '0') * scale;
      scale /= 10;
      ++pos_;
    }
    if (pos_ == first) return std::nullopt;
    return nanoseconds;
  }

  bool at_end() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The values as written, before any is checked for range.
struct Fields {
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanoseconds = 0;
  bool negative_offset = false;
  unsigned offset_hour = 0;
  unsigned offset_minute = 0;
};

AppResult<Fields> read_fields(std::string_view text) {
  Cursor in(text);
  Fields f;
  const auto number = [&in](std::size_t count, unsigned& out) {
    const auto value = in.digits(count);
    if (value) out = *value;
    return value.has_value();
  };

  if (!number(4, f.year)) return component_not_parsed("year");
  if (!in.literal('-')) return literal_not_valid();
  if (!number(2, f.month)) return component_not_parsed("month");
  if (!in.literal('-')) return literal_not_valid();
  if (!number(2, f.day)) return component_not_parsed("day");
  if (!in.either('T', 't')) return component_not_parsed("separator");
  if (!number(2, f.hour)) return component_not_parsed("hour");
  if (!in.literal(':')) return literal_not_valid();
  if (!number(2, f.minute)) return component_not_parsed("minute");
  if (!in.literal(':')) return literal_not_valid();
  if (!number(2, f.second)) return component_not_parsed("second");
  if (in.literal('.')) {
    const auto fraction = in.fraction();
    if (!fraction) return component_not_parsed("subsecond");
    f.nanoseconds = *fraction;
  }
  if (!in.either('Z', 'z')) {
    const auto sign = in.either('+', '-');
    if (!sign) return component_not_parsed("offset hour");
    f.negative_offset = *sign == '-';
    if (!number(2, f.offset_hour)) return component_not_parsed("offset hour");
    if (!in.literal(':')) return literal_not_valid();
    if (!number(2, f.offset_minute)) return component_not_parsed("offset minute");
  }
  if (!in.at_end()) return trailing_characters();
  return f;
}

}  // namespace

AppResult<search::Timestamp> parse_rfc3339(std::string_view text) {
  const auto read = read_fields(text);
  if (!read) return read.error();
  const Fields& f = *read;

  const date::year year{static_cast<int>(f.year)};
  const date::month month{f.month};
  if (!month.ok()) return not_in_range("month");
  const date::year_month_day ymd{year, month, date::day{f.day}};
  if (!ymd.ok()) return not_in_range("day");
  // A leap second (60) is refused like any other impossible second: instants here have none.
  if (f.hour > 23) return not_in_range("hour");
  if (f.minute > 59) return not_in_range("minute");
  if (f.second > 59) return not_in_range("second");
  if (f.offset_hour > 23) return not_in_range("offset hour");
  if (f.offset_minute > 59) return not_in_range("offset minute");

  search::Timestamp time;
  time.local = date::local_days{ymd} + std::chrono::hours{f.hour} + std::chrono::minutes{f.minute} +
               std::chrono::seconds{f.second};
  time.nanoseconds = f.nanoseconds;
  time.offset = std::chrono::hours{f.offset_hour} + std::chrono::minutes{f.offset_minute};
  if (f.negative_offset) time.offset = -time.offset;
  return time;
}

std::uint64_t unix_ms_of_timestamp(const search::Timestamp& time) {
  const std::int64_t seconds = time.utc_seconds().time_since_epoch().count();
  if (seconds < 0) return 0;
  return static_cast<std::uint64_t>(seconds) * 1000 + time.nanoseconds / 1'000'000;
}

std::string format_unix_ms(std::uint64_t unix_ms) {
  if (unix_ms > kLargestFormattableUnixMs) return std::string(kEpochText);
  search::Timestamp time;
  time.local = date::local_seconds{std::chrono::seconds{static_cast<std::int64_t>(unix_ms / 1000)}};
  time.nanoseconds = static_cast<std::uint32_t>(unix_ms % 1000) * 1'000'000;
  auto text = search::format_rfc3339(time);
  if (!text) return std::string(kEpochText);
  return std::move(*text);
}

std::string format_broker_unix_ms(std::uint64_t unix_ms) { return format_unix_ms(unix_ms); }

}  // namespace zarvo
