// The time window of a standing grant: the most recent N days or all retained history. The grants
// file stores it, and the grant-window rules turn it into instants.
#pragma once

#include <cstdint>
#include <variant>

namespace zarvo {

struct BrokerGrantScope {
  // The most recent `days` days, ending now; 0 days makes the window start now.
  struct RecentDays {
    std::uint32_t days;
    friend bool operator==(const RecentDays&, const RecentDays&) = default;
  };
  // Everything the capture index holds.
  struct AllRetainedHistory {
    friend bool operator==(const AllRetainedHistory&, const AllRetainedHistory&) = default;
  };

  // The alternatives keep their declared order: RecentDays first, then AllRetainedHistory.
  using Variant = std::variant<RecentDays, AllRetainedHistory>;

  // A default scope is the narrowest window, zero recent days, never the widest.
  BrokerGrantScope() : value(RecentDays{0}) {}
  BrokerGrantScope(RecentDays recent) : value(recent) {}    // NOLINT: implicit by design
  BrokerGrantScope(AllRetainedHistory all) : value(all) {}  // NOLINT: implicit by design

  bool is_all_retained_history() const { return std::holds_alternative<AllRetainedHistory>(value); }
  // The recent-days alternative, or null under all retained history.
  const RecentDays* recent_days() const { return std::get_if<RecentDays>(&value); }

  friend bool operator==(const BrokerGrantScope&, const BrokerGrantScope&) = default;

  Variant value;
};

}  // namespace zarvo
