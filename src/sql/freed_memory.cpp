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

// Sets the decays of every arena, in milliseconds. Arenas are made as threads first need them, so
// the defaults of arenas yet to be made are set first, then each arena made so far; one not made
// yet refuses its own setting and takes the defaults when it is made. Where the allocator refuses a
// setting, that arena keeps the decay it had.
void set_decays(ssize_t dirty_ms, ssize_t muzzy_ms) {
  write_setting("arenas.dirty_decay_ms", dirty_ms);
  write_setting("arenas.muzzy_decay_ms", muzzy_ms);
  unsigned arenas = 0;
  std::size_t size = sizeof arenas;
  if (mallctl("arenas.narenas", &arenas, &size, nullptr, 0) != 0) return;
  for (unsigned i = 0; i < arenas; ++i) {
    const std::string arena = "arena." + std::to_string(i);
    write_setting((arena + ".dirty_decay_ms").c_str(), dirty_ms);
    write_setting((arena + ".muzzy_decay_ms").c_str(), muzzy_ms);
  }
}

// A serving process's decays: no page goes back on the allocator's own (a dirty decay of -1); the
// pages a pass gives back go at once, not marked free for the system to take when it runs short (a
// muzzy decay of 0), as those would still count as the server's.
void keep_freed_pages() { set_decays(-1, 0); }

// jemalloc's own decays (those of its 5.3 release), which the settings every program starts with
// replace (sql/allocator_settings.cpp), and which the allocator does not report once replaced: a
// freed page goes back over the ten seconds after it was freed, as the process allocates and
// frees, and at once when its time comes rather than first marked free for the system to take.
void let_the_allocator_give_back() { set_decays(10'000, 0); }

// The bytes of free pages that the arenas keep now.
std::uint64_t freed_bytes_kept() {
  std::uint64_t epoch = 1;
  std::size_t size = sizeof epoch;
  if (mallctl("epoch", &epoch, &size, &epoch, size) != 0) return 0;
  std::size_t pages = 0;
  size = sizeof pages;
  if (mallctl("stats.arenas.4096.pdirty", &pages, &size, nullptr, 0) != 0) return 0;
  std::size_t page = 0;
  size = sizeof page;
  if (mallctl("arenas.page", &page, &size, nullptr, 0) != 0) return 0;
  return static_cast<std::uint64_t>(pages) * page;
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

  // The count fell, to 0 when `idle`, or rose.
  void count_changed(bool fell, bool idle) {
    {
      const std::lock_guard lock(mutex_);
      ++changes_;
      if (fell) fell_ = true;
      if (idle) {
        idle_since_ = std::chrono::steady_clock::now();
        owed_ = true;
      }
    }
    changed_.notify_one();
  }

 private:
  bool idle() const { return owed_ && g_under_way.load() == 0; }

  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return fell_ || idle(); });
      if (fell_) {
        // Work that ended left its memory behind: past kMostFreedKept it goes back now, so that
        // what calls leave piles up no higher beside the calls still at work.
        fell_ = false;
        lock.unlock();
        if (freed_bytes_kept() > kMostFreedKept) give_freed_memory_back();
        lock.lock();
        continue;
      }
      // Any change meanwhile (work that starts, or that ends later) sends the loop round again.
      const std::uint64_t seen = changes_;
      if (changed_.wait_until(lock, idle_since_ + kIdleBeforeGivingBack,
                              [&] { return changes_ != seen; })) {
        continue;
      }
      // Work that has started but not yet told the loop (its count is taken before the lock) is
      // not met by a whole pass: the loop waits for it to end instead.
      if (g_under_way.load() != 0) continue;
      owed_ = false;
      lock.unlock();
      give_freed_memory_back();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t changes_ = 0;
  // Work ended since the loop last looked at what the allocator keeps.
  bool fell_ = false;
  // Work ended since the last pass, so that a server that only answers pings makes no passes.
  bool owed_ = false;
  std::chrono::steady_clock::time_point idle_since_;
};

std::atomic<Returner*> g_returner{nullptr};

#endif

void count_changed([[maybe_unused]] bool fell, [[maybe_unused]] bool idle) {
#if defined(ZARVO_WITH_JEMALLOC)
  if (Returner* returner = g_returner.load(std::memory_order_acquire)) {
    returner->count_changed(fell, idle);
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
    // With no thread to give it back, what the server frees would stay with it for ever.
    let_the_allocator_give_back();
    return false;
  }
  g_returner.store(returner, std::memory_order_release);
  keep_freed_pages();
  return true;
#else
  return false;
#endif
}

void give_freed_memory_back() {
#if defined(ZARVO_WITH_JEMALLOC)
  // Every arena's free pages, one extent at a time under the arena's locks.
  mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
  static_assert(MALLCTL_ARENAS_ALL == 4096);
  g_passes.fetch_add(1, std::memory_order_release);
#endif
}

void work_started() {
  g_under_way.fetch_add(1);
  count_changed(false, false);
}

void work_ended() { count_changed(true, g_under_way.fetch_sub(1) == 1); }

std::size_t work_under_way() { return g_under_way.load(); }

std::uint64_t freed_memory_passes() { return g_passes.load(std::memory_order_acquire); }

}  // namespace zarvo::sql
