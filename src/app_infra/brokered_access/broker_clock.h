// The broker's view of the current time: Unix milliseconds read from an injectable clock, so that
// every rule that compares times can be tested at a chosen instant.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zarvo {

// Reads the current time; the broker reads it once per rule that needs it.
using BrokerClock = std::function<std::chrono::system_clock::time_point()>;

// The system clock.
BrokerClock system_broker_clock();

// Whole seconds since the epoch times 1000 plus the sub-second part in whole milliseconds; a time
// before 1970 gives 0 and one beyond the unsigned 64-bit range gives its largest value.
std::uint64_t unix_ms_of(std::chrono::system_clock::time_point time);

// unix_ms_of(clock()).
std::uint64_t current_unix_ms(const BrokerClock& clock);

// a - b, or 0 when b is later than a.
constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace zarvo
