// The returning thread and the allocator's settings for a long-lived server.
#include "sql/freed_memory.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zarvo::sql {

namespace {

// Started on the first request and never stopped: it waits on its condition while the process
// ends, so it and its state are never destroyed.
class Returner {
 public:
  Returner() {
    try {
      std::thread([this] { loop(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
    }
  }

  void ask() {
    if (!started_) return;
    {
      const std::lock_guard lock(mutex_);
      asked_ = true;
    }
    wake_.notify_one();
  }

  std::uint64_t passes() const { return passes_.load(std::memory_order_acquire); }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return asked_; });
      asked_ = false;
      lock.unlock();
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
      passes_.fetch_add(1, std::memory_order_release);
      lock.lock();
    }
  }

  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool asked_ = false;
  std::atomic<std::uint64_t> passes_{0};
};

Returner& returner() {
  static Returner* const instance = new Returner;
  return *instance;
}

}  // namespace

void prepare_allocator_for_serving() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

void return_freed_memory() { returner().ask(); }

std::uint64_t freed_memory_passes() { return returner().passes(); }

}  // namespace zarvo::sql
