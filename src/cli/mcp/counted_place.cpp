// The call's place, with the count of the work under way kept beside it.
#include "cli/mcp/counted_place.h"

#include "sql/freed_memory.h"

namespace zarvo {

CountedPlace::CountedPlace(WorkPlace& place) : place_(place) { sql::work_started(); }

CountedPlace::~CountedPlace() {
  if (counted_) sql::work_ended();
}

void CountedPlace::give_up() {
  place_.give_up();
  if (!counted_) return;
  counted_ = false;
  sql::work_ended();
}

boost::asio::awaitable<void> CountedPlace::take_again() {
  co_await place_.take_again();
  // A place that is abandoned goes on without a place, and works until its budget stops it.
  if (counted_) co_return;
  counted_ = true;
  sql::work_started();
}

boost::asio::awaitable<void> CountedPlace::until_abandoned() { co_await place_.until_abandoned(); }

}  // namespace zarvo
