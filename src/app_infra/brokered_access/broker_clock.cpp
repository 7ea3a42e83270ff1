// The broker's current time in Unix milliseconds.
#include "app_infra/brokered_access/broker_clock.h"

#include <limits>

namespace zarvo {

// Each call of the returned clock reads system_clock::now afresh.
BrokerClock system_broker_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

std::uint64_t unix_ms_of(std::chrono::system_clock::time_point time) {
  const auto since_epoch = time.time_since_epoch();
  // Times before the epoch give 0.
  if (since_epoch.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  // Splitting into seconds and remainder keeps the overflow check on whole seconds. Example: 1.5 s
  // gives whole 1 and sub_ms 500, which is 1500.
  const auto sub_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds);
  const auto whole = static_cast<std::uint64_t>(seconds.count());
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Both the multiplication and the addition saturate at the largest value instead of wrapping.
  if (whole > kMax / 1000) return kMax;
  const std::uint64_t ms = whole * 1000;
  const auto extra = static_cast<std::uint64_t>(sub_ms.count());
  return ms > kMax - extra ? kMax : ms + extra;
}

std::uint64_t current_unix_ms(const BrokerClock& clock) { return unix_ms_of(clock()); }

}  // namespace zarvo
