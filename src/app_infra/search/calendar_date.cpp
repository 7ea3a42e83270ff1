// Calendar dates of the date words.
#include "app_infra/search/calendar_date.h"

namespace zarvo::search {

namespace {

// Day numbers of the first and last representable dates. date_from_day_number rejects anything
// outside them, so every date it returns has a year in kMinDateYear..kMaxDateYear.
const std::int64_t kMinDayNumber =
    date::sys_days(date::year{kMinDateYear} / 1 / 1).time_since_epoch().count();
const std::int64_t kMaxDayNumber =
    date::sys_days(date::year{kMaxDateYear} / 12 / 31).time_since_epoch().count();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An empty view counts as all digits, but every caller checks the length first, so an empty rest
// never matches a form.
bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Each part must be exactly two digits, and ok() rejects dates that do not exist. For example,
// year 2023 with "02" and "29" gives nullopt, while 2024 with the same text gives 2024-02-29.
std::optional<CalendarDate> calendar_form(int year, std::string_view month_text,
                                          std::string_view day_text) {
  if (month_text.size() != 2 || day_text.size() != 2) return std::nullopt;
  const auto month = read_ascii_digits(month_text, 0, 2);
  const auto day = read_ascii_digits(day_text, 0, 2);
  if (!month || !day) return std::nullopt;
  const CalendarDate ymd{date::year{year}, date::month{static_cast<unsigned>(*month)},
                         date::day{static_cast<unsigned>(*day)}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

// The ordinal counts from 1 January as day 1. In 2024, a leap year, 122 is 1 January plus 121
// days, which is 1 May. 366 is accepted in 2024 and rejected in 2023.
std::optional<CalendarDate> ordinal_form(int year, std::string_view ordinal_text) {
  if (ordinal_text.size() != 3) return std::nullopt;
  const auto ordinal = read_ascii_digits(ordinal_text, 0, 3);
  if (!ordinal) return std::nullopt;
  const int days_in_year = date::year{year}.is_leap() ? 366 : 365;
  if (*ordinal < 1 || *ordinal > days_in_year) return std::nullopt;
  return add_days(date::year{year} / 1 / 1, *ordinal - 1);
}

// Week and weekday are range-checked first. Week 53 is checked further below against its Thursday.
std::optional<CalendarDate> week_form(int year, std::string_view week_text,
                                      std::string_view weekday_text) {
  if (week_text.size() != 2 || weekday_text.size() != 1) return std::nullopt;
  const auto week = read_ascii_digits(week_text, 0, 2);
  const auto weekday = read_ascii_digits(weekday_text, 0, 1);
  if (!week || !weekday || *week < 1 || *week > 53 || *weekday < 1 || *weekday > 7) {
    return std::nullopt;
  }
  // Week 1 is the week that holds 4 January; weeks start on Monday.
  const date::sys_days january_4 = date::year{year} / 1 / 4;
  const auto iso_weekday = static_cast<int>(date::weekday{january_4}.iso_encoding());
  // Monday of week 1 can fall in the previous year. In 2026, 4 January is a Sunday (ISO 7), so
  // week 1 starts on 29 December 2025. For 2024-W18-3: 4 January 2024 is a Thursday, so week 1
  // starts on 1 January; week 18 starts 119 days later on 29 April, and weekday 3 is 1 May.
  const std::int64_t monday_of_week_1 = january_4.time_since_epoch().count() - (iso_weekday - 1);
  const std::int64_t monday = monday_of_week_1 + 7 * static_cast<std::int64_t>(*week - 1);
  // Week 53 exists only when its Thursday still falls in the same year.
  const auto thursday = date_from_day_number(monday + 3);
  if (!thursday || thursday->year() != date::year{year}) return std::nullopt;
  // Days from Friday to Sunday of a valid week 53 can land in the next year; this is still the
  // date that week names.
  return date_from_day_number(monday + (*weekday - 1));
}

}  // namespace

// The bounds test is written so that pos + count is never formed unless pos fits, so it cannot
// wrap. A count of 0 gives 0. For example, ("2024-05", 5, 2) gives 5.
std::optional<int> read_ascii_digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos > text.size() || count > text.size() - pos) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::int64_t day_number(const CalendarDate& day) {
  return date::sys_days(day).time_since_epoch().count();
}

// The range check comes first, so the value narrowed to int is only a few million days at most.
std::optional<CalendarDate> date_from_day_number(std::int64_t days) {
  if (days < kMinDayNumber || days > kMaxDayNumber) return std::nullopt;
  return CalendarDate{date::sys_days{date::days{static_cast<int>(days)}}};
}

std::optional<CalendarDate> add_days(const CalendarDate& day, std::int64_t delta) {
  std::int64_t result = 0;
  // A huge delta that would overflow the 64-bit sum gives nullopt here, before the range check
  // runs.
  if (__builtin_add_overflow(day_number(day), delta, &result)) return std::nullopt;
  return date_from_day_number(result);
}

std::optional<CalendarDate> parse_iso8601_date(std::string_view text) {
  int year = 0;
  std::size_t pos = 0;
  // A signed year needs exactly six digits after the sign: "+002024" is 2024 and "-000001" is -1.
  // Six-digit years beyond ±9999 are rejected just below.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    const auto digits = read_ascii_digits(text, 1, 6);
    if (!digits) return std::nullopt;
    year = text[0] == '-' ? -*digits : *digits;
    pos = 7;
  } else {
    const auto digits = read_ascii_digits(text, 0, 4);
    if (!digits) return std::nullopt;
    year = *digits;
    pos = 4;
  }
  if (year < kMinDateYear || year > kMaxDateYear) return std::nullopt;

  std::string_view rest = text.substr(pos);
  std::optional<CalendarDate> result;
  if (!rest.empty() && rest[0] == '-') {
    // Extended forms: MM-DD, DDD, Www-D.
    rest.remove_prefix(1);
    // Extended forms must keep the hyphen between every part. Mixed text such as "2024-0501"
    // leaves a four-character rest that matches no branch.
    if (rest.size() == 5 && rest[2] == '-' && rest[0] != 'W') {
      result = calendar_form(year, rest.substr(0, 2), rest.substr(3, 2));
    } else if (rest.size() == 3 && all_digits(rest)) {
      result = ordinal_form(year, rest);
    } else if (rest.size() == 5 && rest[0] == 'W' && rest[3] == '-') {
      result = week_form(year, rest.substr(1, 2), rest.substr(4, 1));
    }
  } else {
    // Basic forms: MMDD, DDD, WwwD.
    if (rest.size() == 4 && all_digits(rest)) {
      result = calendar_form(year, rest.substr(0, 2), rest.substr(2, 2));
    } else if (rest.size() == 3 && all_digits(rest)) {
      result = ordinal_form(year, rest);
    } else if (rest.size() == 4 && rest[0] == 'W') {
      result = week_form(year, rest.substr(1, 2), rest.substr(3, 1));
    }
  }
  if (!result) return std::nullopt;
  // The result goes through its day number again, which applies the representable-range check to
  // every form.
  return date_from_day_number(day_number(*result));
}

}  // namespace zarvo::search
