// The shared tally of one request's work, processor time and engine memory.
#include "sql/request_budget.h"

#include <ctime>

namespace zarvo::sql {

namespace {

std::atomic<std::uint64_t> g_work_highwater{0};
std::atomic<std::uint64_t> g_pages_highwater{0};

void raise_to(std::atomic<std::uint64_t>& highwater, std::uint64_t value) {
  std::uint64_t seen = highwater.load(std::memory_order_relaxed);
  while (value > seen && !highwater.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

RequestBudget::RequestBudget(RequestLimits limits)
    : limits_(limits), memory_(MemoryAccount::open(limits.memory)) {}

RequestBudget::~RequestBudget() { memory_->close(); }

bool RequestBudget::spend(std::uint64_t work, std::uint64_t pages,
                          std::chrono::nanoseconds processor_time) {
  const std::uint64_t total_work = work_.fetch_add(work, std::memory_order_relaxed) + work;
  const std::uint64_t total_pages = pages_.fetch_add(pages, std::memory_order_relaxed) + pages;
  const std::int64_t total_time =
      processor_time_ns_.fetch_add(processor_time.count(), std::memory_order_relaxed) +
      processor_time.count();
  raise_to(g_work_highwater, total_work);
  raise_to(g_pages_highwater, total_pages);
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

std::uint64_t request_work_highwater() { return g_work_highwater.load(); }
std::uint64_t request_pages_highwater() { return g_pages_highwater.load(); }

void reset_request_work_highwater() {
  g_work_highwater.store(0);
  g_pages_highwater.store(0);
}

}  // namespace zarvo::sql
