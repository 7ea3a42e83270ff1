/*
 * Checks that unix_ms_of truncates sub-millisecond parts and turns any time before the epoch into
 * 0, and that saturating_sub stops at zero instead of wrapping below it.
 */
#include "app_infra/brokered_access/broker_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarvo {
namespace {

using std::chrono::system_clock;

TEST(BrokerClock, UnixMillisecondsTruncateAndSaturate) {
  struct Case {
    system_clock::time_point time;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {system_clock::time_point{}, 0},
      {system_clock::time_point{std::chrono::microseconds{1'999}}, 1},
      {system_clock::time_point{std::chrono::seconds{-1}}, 0},
      {system_clock::time_point{std::chrono::microseconds{-1}}, 0},
      {system_clock::time_point{std::chrono::seconds{1'700'000'000} + std::chrono::microseconds{123'999}},
       1'700'000'000'123},
  };
  // Worked values: 1'999 µs gives 1 ms, and 1'700'000'000 s plus 123'999 µs gives
  // 1'700'000'000'123. Both -1 s and -1 µs give 0.
  for (const auto& c : cases) EXPECT_EQ(unix_ms_of(c.time), c.expected);
  EXPECT_EQ(saturating_sub(5, 7), 0u);
  EXPECT_EQ(saturating_sub(7, 5), 2u);
}

}  // namespace
}  // namespace zarvo
