// The clock and the local time-zone rules that date words are resolved against. Both are
// injected, so a test fixes "now" and the zone without touching the process environment.
#pragma once

#include <date/tz.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace zarvo::search {

class LocalClock {
 public:
  using Now = std::function<std::chrono::system_clock::time_point()>;

  // The machine's clock and time zone. A zone that cannot be determined reads as UTC.
  static const LocalClock& system();
  // The named zone of the system's time-zone database with the given clock; nullopt when the
  // database has no such zone.
  static std::optional<LocalClock> for_zone(std::string_view zone_name, Now now);

  std::chrono::system_clock::time_point now() const { return now_(); }
  // The UTC offset in force at `instant`; zero when the rules cannot answer.
  std::chrono::seconds offset_at(date::sys_seconds instant) const;
  // What the rules say about a local time: once, twice or never; nullopt when they cannot answer.
  std::optional<date::local_info> info_at(date::local_seconds local) const;

 private:
  LocalClock(const date::time_zone* zone, Now now) : zone_(zone), now_(std::move(now)) {}

  const date::time_zone* zone_;  // nullptr: UTC
  Now now_;
};

}  // namespace zarvo::search
