// A LocalClock fixed at one instant in one zone of the system's time-zone database.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app_infra/search/local_clock.h"
#include "app_infra/search/rfc3339.h"

namespace zarvo::search::testing {

// `now` is an RFC 3339 timestamp; `zone` an IANA zone name such as "America/Havana".
inline LocalClock fixed_clock(std::string_view zone, std::string_view now) {
  const auto stamp = parse_rfc3339(now);
  if (!stamp) throw std::invalid_argument("bad test instant " + std::string(now));
  const auto instant = std::chrono::system_clock::time_point{
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          stamp->utc_seconds().time_since_epoch() + std::chrono::nanoseconds{stamp->nanoseconds})};
  auto clock = LocalClock::for_zone(zone, [instant] { return instant; });
  if (!clock) throw std::invalid_argument("unknown test zone " + std::string(zone));
  return *clock;
}

}  // namespace zarvo::search::testing
