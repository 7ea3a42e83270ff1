// The allocator's settings under a process that has run out of memory: threads that start then
// allocate, or are refused, and end, and the process goes on.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <thread>

#include "support/address_space.h"

namespace {

// A list of blocks held through the blocks themselves, so that holding them takes no memory.
class Blocks {
 public:
  // Takes blocks of `size` bytes until the allocator has none left.
  void take_all(std::size_t size) {
    while (void* block = std::malloc(size)) hold(block);
  }
  void take(std::size_t size, int count) {
    for (int i = 0; i < count; ++i) {
      if (void* block = std::malloc(size)) hold(block);
    }
  }
  // Gives back every other block, so that the allocator has room in each of their runs and no
  // run empties.
  void give_back_every_other() {
    for (void** link = &first_; *link != nullptr;) {
      void* kept = *link;
      void* given = *static_cast<void**>(kept);
      if (given == nullptr) break;
      *static_cast<void**>(kept) = *static_cast<void**>(given);
      std::free(given);
      link = static_cast<void**>(kept);
    }
  }

 private:
  void hold(void* block) {
    *static_cast<void**>(block) = first_;
    first_ = block;
  }
  void* first_ = nullptr;
};

constexpr int kThreads = 4;
constexpr std::size_t kStack = std::size_t{256} << 10;

// The process's memory runs out with room left for the threads' stacks but not for the allocator
// to map more, and a little free in its small sizes; then several threads start at once and
// allocate, small and large. Ends with 0 once all have ended.
[[noreturn]] void start_threads_with_no_memory_left() {
  pthread_attr_t small_stack;
  if (::pthread_attr_init(&small_stack) != 0 ||
      ::pthread_attr_setstacksize(&small_stack, kStack) != 0 ||
      ::pthread_setattr_default_np(&small_stack) != 0) {
    std::_Exit(4);
  }
  const rlimit room{zarvo::testing::address_space_now() + (std::size_t{48} << 20), RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &room) != 0) std::_Exit(3);

  Blocks spare;
  for (const std::size_t size : {8, 16, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024}) {
    spare.take(size, 64);
  }
  // The stacks and their guard pages, and a page: no room for the allocator, which maps at least
  // the 32 KiB that a thread cache of its own would take.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t stacks = kThreads * (kStack + page) + page;
  void* for_stacks = ::mmap(nullptr, stacks, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (for_stacks == MAP_FAILED) std::_Exit(5);
  Blocks all;
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{64} << 10, std::size_t{4} << 10,
                                 std::size_t{512}, std::size_t{64}, std::size_t{8}}) {
    all.take_all(size);
  }
  spare.give_back_every_other();
  ::munmap(for_stacks, stacks);

  // The threads allocate once all have started, when their stacks have taken the room.
  std::atomic<bool> go{false};
  std::array<std::atomic<int>, kThreads> ended{};
  std::array<std::optional<std::thread>, kThreads> threads;
  for (int i = 0; i < kThreads; ++i) {
    try {
      threads[i].emplace([&go, &ended, i] {
        while (!go) std::this_thread::yield();
        std::free(std::malloc(64));
        std::free(std::malloc(std::size_t{100} << 10));
        ended[i] = 1;
      });
    } catch (...) {
      ended[i] = 1;  // a thread that cannot start is refused, as any allocation may be
    }
  }
  go = true;
  for (auto& thread : threads) {
    if (thread) thread->join();
  }
  for (const auto& one : ended) {
    if (one != 1) std::_Exit(6);
  }
  std::_Exit(0);
}

TEST(AllocatorSettings, ThreadsThatStartWhenMemoryHasRunOutAllocateAndEndWithoutASignal) {
  if (!zarvo::testing::address_space_can_be_limited()) {
    GTEST_SKIP() << "the sanitizers' shadow memory leaves no address space to limit";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_threads_with_no_memory_left(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
