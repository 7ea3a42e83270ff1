// The count of work under way and the thread that gives freed memory back once it has stayed at
// zero for a while, through jemalloc's control interface.
#include "sql/freed_memory.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#if defined(ZARVO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>
#endif

namespace zarvo::sql {

namespace {

std::atomic<std::size_t> g_under_way{0};
std::atomic<std::uint64_t> g_passes{0};

#if defined(ZARVO_WITH_JEMALLOC)

template <class T>
bool write_setting(const char* name, T value) {
  return mallctl(name, nullptr, nullptr, &value, sizeof value) == 0;
}

// No page goes back on the allocator's own (a dirty decay of -1), in the arenas made from now on
// and in every arena made so far; the pages a pass gives back go at once, not marked free for the
// system to take when it runs short (a muzzy decay of 0), as those would still count as the
// server's. An arena that was never set up refuses the setting and holds nothing to give back.
void keep_freed_pages() {
  write_setting("arenas.dirty_decay_ms", ssize_t{-1});
  write_setting("arenas.muzzy_decay_ms", ssize_t{0});
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  for (unsigned i = 0; i < arenas; ++i) {
    const std::string arena = "arena." + std::to_string(i);
    write_setting((arena + ".dirty_decay_ms").c_str(), ssize_t{-1});
    write_setting((arena + ".muzzy_decay_ms").c_str(), ssize_t{0});
  }
}

// Every arena's free pages, one extent at a time under the arena's locks.
void give_freed_pages_back() {
  mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
  static_assert(MALLCTL_ARENAS_ALL == 4096);
}

// Started by prepare_allocator_for_serving and never stopped: it waits on its condition while the
// process ends, so it and its state are never destroyed.
class Returner {
 public:
  bool start() {
    try {
      std::thread([this] { loop(); }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // The count went from 1 to 0 (`idle`), or changed otherwise.
  void count_changed(bool idle) {
    {
      const std::lock_guard lock(mutex_);
      ++changes_;
      if (idle) {
        idle_since_ = std::chrono::steady_clock::now();
        owed_ = true;
      }
    }
    changed_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return owed_ && g_under_way.load() == 0; });
      // Any change meanwhile (work that starts, or that ends later) sends the loop round again.
      const std::uint64_t seen = changes_;
      if (changed_.wait_until(lock, idle_since_ + kIdleBeforeGivingBack,
                              [&] { return changes_ != seen; })) {
        continue;
      }
      owed_ = false;
      lock.unlock();
      give_freed_pages_back();
      g_passes.fetch_add(1, std::memory_order_release);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  // Work ended since the last pass, so that a server that only answers pings makes no passes.
  bool owed_ = false;
  std::chrono::steady_clock::time_point idle_since_;
};

std::atomic<Returner*> g_returner{nullptr};

#endif

void count_changed([[maybe_unused]] bool idle) {
#if defined(ZARVO_WITH_JEMALLOC)
  if (Returner* returner = g_returner.load(std::memory_order_acquire)) {
    returner->count_changed(idle);
  }
#endif
}

}  // namespace

bool prepare_allocator_for_serving() {
#if defined(ZARVO_WITH_JEMALLOC)
  if (g_returner.load() != nullptr) return true;
  auto* returner = new Returner;
  if (!returner->start()) {
    delete returner;
    return false;
  }
  g_returner.store(returner, std::memory_order_release);
  // Where the allocator refuses, it goes on giving pages back on its own as well.
  keep_freed_pages();
  return true;
#else
  return false;
#endif
}

void work_started() {
  g_under_way.fetch_add(1);
  count_changed(false);
}

void work_ended() { count_changed(g_under_way.fetch_sub(1) == 1); }

std::size_t work_under_way() { return g_under_way.load(); }

std::uint64_t freed_memory_passes() { return g_passes.load(std::memory_order_acquire); }

}  // namespace zarvo::sql
