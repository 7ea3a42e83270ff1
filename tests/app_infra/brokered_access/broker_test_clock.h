// Clocks for broker tests: a fixed instant in Unix milliseconds, or one the test moves.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "app_infra/brokered_access/broker_clock.h"

namespace zarvo::testing {

inline std::chrono::system_clock::time_point at_unix_ms(std::int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

inline BrokerClock fixed_clock(std::int64_t ms) {
  return [ms] { return at_unix_ms(ms); };
}

// A clock that reads the value the test last set.
class SettableClock {
 public:
  explicit SettableClock(std::int64_t ms) : ms_(std::make_shared<std::int64_t>(ms)) {}
  void set(std::int64_t ms) { *ms_ = ms; }
  BrokerClock clock() const {
    return [ms = ms_] { return at_unix_ms(*ms); };
  }

 private:
  std::shared_ptr<std::int64_t> ms_;
};

}  // namespace zarvo::testing
