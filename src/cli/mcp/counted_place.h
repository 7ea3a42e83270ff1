// A tool call's place, counted among the server's work under way while the call holds it, so that
// the memory the calls freed goes back once none has held a place for a while, a call that waits
// on the desktop app included (sql/freed_memory.h).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "cli/work_place.h"
#include "sql/request_budget.h"

namespace zarvo {

class CountedPlace final : public WorkPlace {
 public:
  // `place` is held, as a call's place is when the call starts, and outlives this one.
  explicit CountedPlace(WorkPlace& place);
  ~CountedPlace() override;
  CountedPlace(const CountedPlace&) = delete;
  CountedPlace& operator=(const CountedPlace&) = delete;

  void give_up() override;
  boost::asio::awaitable<void> take_again() override;
  bool abandoned() const override { return place_.abandoned(); }
  boost::asio::awaitable<void> until_abandoned() override;
  void stop_when_abandoned(const std::shared_ptr<sql::RequestBudget>& budget) override {
    place_.stop_when_abandoned(budget);
  }

 private:
  WorkPlace& place_;
  bool counted_ = true;
};

}  // namespace zarvo
