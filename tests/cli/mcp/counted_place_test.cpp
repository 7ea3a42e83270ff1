// A call counts among the work under way only while it holds its place: a call that waits on the
// desktop app does not keep the memory that the other calls freed from going back.
#include "cli/mcp/counted_place.h"

#include <gtest/gtest.h>

#include "sql/freed_memory.h"
#include "support/async_test.h"

namespace zarvo {
namespace {

// A place that records what was asked of it.
class RecordingPlace final : public WorkPlace {
 public:
  void give_up() override { ++given_up; }
  boost::asio::awaitable<void> take_again() override {
    ++taken_again;
    co_return;
  }
  int given_up = 0;
  int taken_again = 0;
};

TEST(CountedPlace, ACallCountsAsWorkOnlyWhileItHoldsItsPlace) {
  const std::size_t before = sql::work_under_way();
  RecordingPlace place;
  {
    CountedPlace counted(place);
    EXPECT_EQ(sql::work_under_way(), before + 1);
    // The wait on the desktop app.
    counted.give_up();
    EXPECT_EQ(sql::work_under_way(), before);
    counted.give_up();
    EXPECT_EQ(sql::work_under_way(), before);
    testing::run_async(counted.take_again());
    EXPECT_EQ(sql::work_under_way(), before + 1);
    testing::run_async(counted.take_again());
    EXPECT_EQ(sql::work_under_way(), before + 1);
    EXPECT_EQ(place.given_up, 2);
    EXPECT_EQ(place.taken_again, 2);
  }
  EXPECT_EQ(sql::work_under_way(), before);
  // A call that ends during its wait is not counted twice.
  {
    CountedPlace counted(place);
    counted.give_up();
  }
  EXPECT_EQ(sql::work_under_way(), before);
}

}  // namespace
}  // namespace zarvo
