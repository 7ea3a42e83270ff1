// RFC 3339 timestamps as the search engine reads and writes them: the fraction of a second is
// written only when it is not zero and without trailing zeros, and a zero offset is written "Z".
#pragma once

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app_infra/app_infra_error.h"

namespace zarvo::search {

// A date, a time of day with nanoseconds, and the UTC offset they are given in.
struct Timestamp {
  date::local_seconds local;  // date and time of day in `offset`, whole seconds
  std::uint32_t nanoseconds = 0;
  std::chrono::seconds offset{0};

  // The instant, whole seconds (the nanoseconds complete it).
  date::sys_seconds utc_seconds() const {
    return date::sys_seconds{local.time_since_epoch() - offset};
  }
};

// Orders two timestamps as instants, whatever their offsets.
bool instant_before(const Timestamp& a, const Timestamp& b);

// Parses "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; "t" and "z" may be lower case. A
// fraction longer than nine digits is cut to nanoseconds. Impossible dates and times give nullopt.
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// Writes `timestamp` in its own offset. Fails with AppInfraError::InvalidSearchRequest when
// RFC 3339 cannot express it: a year outside 0000 to 9999, or an offset with a seconds part or
// of a day or more.
AppResult<std::string> format_rfc3339(const Timestamp& timestamp);

// The same instant moved to offset zero and written with format_rfc3339; always ends in "Z".
AppResult<std::string> format_rfc3339_for_search(const Timestamp& timestamp);

}  // namespace zarvo::search
