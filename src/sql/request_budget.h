// What one request may cost the engine, counted over every statement it runs on every connection
// of its pools: work (engine steps and pages, see kWorkPerPage), the processor time of the
// threads that run its statements, and the engine's memory it holds at once. The work and time
// of the request's statements are added up in atomics shared by its worker threads; its memory is
// an engine memory account (engine_memory.h). Once its work or time is spent, every statement of
// the request stops at its next check, and no further statement or step of it starts; a request
// past its memory ceiling has the allocation that passes it refused. A request whose answer nobody
// waits for any more has its budget used up, and stops the same way.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "sql/engine_memory.h"

namespace zarvo::sql {

struct RequestLimits {
  std::uint64_t work = 0;                      // 0: unbounded
  std::chrono::nanoseconds processor_time{0};  // 0: unbounded
  std::int64_t memory = 0;                     // bytes of engine memory at once; 0: unbounded
  // Engine steps between two checks of a statement's work; processor time is read at every
  // eighth check, which keeps the reading's cost small.
  int steps_between_work_checks = 1000;
};

class RequestBudget {
 public:
  explicit RequestBudget(RequestLimits limits);
  ~RequestBudget();
  RequestBudget(const RequestBudget&) = delete;
  RequestBudget& operator=(const RequestBudget&) = delete;

  const RequestLimits& limits() const { return limits_; }

  // Adds what one of the request's statements did since its last report; false once the
  // request's work or processor time has passed its limit, and from then on.
  bool spend(std::uint64_t work, std::uint64_t pages, std::chrono::nanoseconds processor_time);
  bool spent() const { return spent_.load(std::memory_order_relaxed); }
  // Counts the work and time as spent whatever is left of them, from any thread: every statement
  // of the request stops at its next check, and none starts.
  void use_up() { spent_.store(true, std::memory_order_relaxed); }

  std::uint64_t work_spent() const { return work_.load(std::memory_order_relaxed); }
  std::uint64_t pages_spent() const { return pages_.load(std::memory_order_relaxed); }
  std::chrono::nanoseconds processor_time_spent() const {
    return std::chrono::nanoseconds(processor_time_ns_.load(std::memory_order_relaxed));
  }
  MemoryAccount& memory() const { return *memory_; }

  // Gives back the work and processor time spent, for a program that runs many requests on one
  // opened index (the benchmarks); a request served by the broker never calls it.
  void renew();

 private:
  const RequestLimits limits_;
  std::atomic<std::uint64_t> work_{0};
  std::atomic<std::uint64_t> pages_{0};
  std::atomic<std::int64_t> processor_time_ns_{0};
  std::atomic<bool> spent_{false};
  MemoryAccount* memory_;
};

// The processor time the calling thread has taken since it started.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace zarvo::sql
