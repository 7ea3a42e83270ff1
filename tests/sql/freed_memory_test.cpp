// A server gives back what its work freed once no work is under way: the pages leave the process's
// resident set on the returning thread, without another allocation, a free or more work to come.
// A command gives it back in one pass of its own; a server whose returning thread cannot start
// leaves it to the allocator.
#include "sql/freed_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#if defined(ZARVO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>
#endif

#include "support/no_room_for_threads.h"

namespace zarvo::sql {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

std::int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// 128 MiB in blocks of 256 KiB, each written so that its pages are resident, then all freed.
void hold_then_free(std::int64_t before) {
  constexpr std::size_t kBlock = 256 << 10;
  std::vector<void*> blocks(512);
  for (void*& block : blocks) {
    block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
  }
  EXPECT_GT(resident_bytes(), before + 100 * kMiB);
  for (void* block : blocks) std::free(block);
}

TEST(FreedMemory, WhatTheWorkFreedGoesBackOnceNoWorkIsUnderWay) {
  if (!prepare_allocator_for_serving()) {
    GTEST_SKIP() << "the sanitized build keeps the sanitizers' allocator";
  }
  const std::uint64_t passes = freed_memory_passes();
  const std::int64_t before = resident_bytes();
  work_started();
  hold_then_free(before);
  work_ended();
  // Nothing is allocated or freed from here on. The pass comes once the server has been idle for
  // a while; the minute is only a backstop against a pass that never comes.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while ((freed_memory_passes() == passes || resident_bytes() > before + 16 * kMiB) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(freed_memory_passes(), passes);
  EXPECT_LE(resident_bytes(), before + 16 * kMiB);
}

#if defined(ZARVO_WITH_JEMALLOC)

// A command's one pass, which the allocator alone would never make (its decays are -1), leaves
// the process's resident set before the pass returns, and is counted once.
TEST(FreedMemory, APassGivesEveryFreedPageBackBeforeItReturns) {
  const std::uint64_t passes = freed_memory_passes();
  const std::int64_t before = resident_bytes();
  hold_then_free(before);
  give_freed_memory_back();
  EXPECT_LE(resident_bytes(), before + 16 * kMiB);
  EXPECT_EQ(freed_memory_passes(), passes + 1);
}

template <class T>
T read_setting(const std::string& name) {
  T value{};
  std::size_t size = sizeof value;
  EXPECT_EQ(mallctl(name.c_str(), &value, &size, nullptr, 0), 0) << name;
  return value;
}

// What this test program starts with is what the program itself starts with: the settings come
// with the SQL layer, not with one program's main.
TEST(FreedMemory, EveryProgramOnTheSqlLayerStartsWithOneArenaThatKeepsWhatItFrees) {
  EXPECT_EQ(read_setting<unsigned>("opt.narenas"), 1u);
  EXPECT_EQ(read_setting<std::size_t>("opt.oversize_threshold"), 0u);
  EXPECT_EQ(read_setting<ssize_t>("opt.dirty_decay_ms"), -1);
  EXPECT_EQ(read_setting<ssize_t>("opt.muzzy_decay_ms"), -1);
}

// Arenas are made lazily (with MALLOC_CONF=narenas:4, as threads first allocate): one made after
// the server has set up its allocator keeps its freed pages and gives a pass's pages back at once,
// as the arena made at the start does.
TEST(FreedMemory, AnArenaMadeAfterTheServerStartsKeepsItsFreedPagesToo) {
  ASSERT_TRUE(prepare_allocator_for_serving());
  unsigned later = 0;
  std::size_t size = sizeof later;
  ASSERT_EQ(mallctl("arenas.create", &later, &size, nullptr, 0), 0);
  for (const unsigned arena : {0u, later}) {
    const std::string name = "arena." + std::to_string(arena);
    EXPECT_EQ(read_setting<ssize_t>(name + ".dirty_decay_ms"), -1) << name;
    EXPECT_EQ(read_setting<ssize_t>(name + ".muzzy_decay_ms"), 0) << name;
  }
}

// jemalloc's own decays as "DIRTY MUZZY", read from a program that links it without the settings
// of the tree's programs.
std::string allocator_own_decays() {
  FILE* out = popen("env -u MALLOC_CONF '" ZARVO_ALLOCATOR_DEFAULTS_PATH "'", "r");
  if (out == nullptr) return "";
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, out) != nullptr;
  pclose(out);
  std::string decays = read ? line : "";
  if (decays.ends_with('\n')) decays.pop_back();
  return decays;
}

// A server whose returning thread cannot start, as when the process has no room left for the
// thread's stack, would keep what it frees for ever at the decays of -1 it starts with: the
// allocator then gives it back on its own, at its own decays, in every arena made so far and in
// those made later.
TEST(FreedMemory, AServerWhoseReturningThreadCannotStartLetsTheAllocatorGiveBackOnItsOwn) {
  const std::string own = allocator_own_decays();
  ASSERT_FALSE(own.empty());
  ASSERT_NE(own, "-1 -1");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto without_room_for_a_thread = [] {
    unsigned second = 0;
    std::size_t size = sizeof second;
    if (mallctl("arenas.create", &second, &size, nullptr, 0) != 0) std::exit(5);
    testing::leave_no_room_for_a_thread();
    if (prepare_allocator_for_serving()) std::exit(2);
    for (const std::string& name :
         {std::string("arena.0"), "arena." + std::to_string(second), std::string("arenas")}) {
      std::fprintf(stderr, "%s %zd %zd\n", name == "arenas" ? "later" : "made",
                   read_setting<ssize_t>(name + ".dirty_decay_ms"),
                   read_setting<ssize_t>(name + ".muzzy_decay_ms"));
    }
    std::exit(0);
  };
  EXPECT_EXIT(without_room_for_a_thread(), ::testing::ExitedWithCode(0),
              "^made " + own + "\nmade " + own + "\nlater " + own + "\n$");
}

#endif

}  // namespace
}  // namespace zarvo::sql
