// The shared tally of one request's work, processor time and engine memory.
#include "sql/request_budget.h"

#include <ctime>

namespace zarvo::sql {

RequestBudget::RequestBudget(RequestLimits limits)
    : limits_(limits), memory_(MemoryAccount::open(limits.memory)) {}

RequestBudget::~RequestBudget() { memory_->close(); }

bool RequestBudget::spend(std::uint64_t work, std::uint64_t pages,
                          std::chrono::nanoseconds processor_time) {
  // Only what changed is written: the tally is shared by the request's worker threads.
  const std::uint64_t total_work = work_.fetch_add(work, std::memory_order_relaxed) + work;
  if (pages > 0) pages_.fetch_add(pages, std::memory_order_relaxed);
  const std::int64_t total_time =
      processor_time.count() == 0
          ? processor_time_ns_.load(std::memory_order_relaxed)
          : processor_time_ns_.fetch_add(processor_time.count(), std::memory_order_relaxed) +
                processor_time.count();
  if ((limits_.work > 0 && total_work > limits_.work) ||
      (limits_.processor_time.count() > 0 && total_time > limits_.processor_time.count())) {
    spent_.store(true, std::memory_order_relaxed);
  }
  return !spent();
}

void RequestBudget::renew() {
  work_.store(0);
  pages_.store(0);
  processor_time_ns_.store(0);
  spent_.store(false);
}

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace zarvo::sql
