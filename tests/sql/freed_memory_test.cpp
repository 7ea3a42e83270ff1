// A server gives back what its work freed once no work is under way: the pages leave the process's
// resident set on the returning thread, without another allocation, a free or more work to come.
#include "sql/freed_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace zarvo::sql {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

std::int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(FreedMemory, WhatTheWorkFreedGoesBackOnceNoWorkIsUnderWay) {
  if (!prepare_allocator_for_serving()) {
    GTEST_SKIP() << "the sanitized build keeps the sanitizers' allocator";
  }
  const std::uint64_t passes = freed_memory_passes();
  const std::int64_t before = resident_bytes();
  work_started();
  // 128 MiB in blocks of 256 KiB, each written so that its pages are resident, then all freed.
  constexpr std::size_t kBlock = 256 << 10;
  std::vector<void*> blocks(512);
  for (void*& block : blocks) {
    block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
  }
  EXPECT_GT(resident_bytes(), before + 100 * kMiB);
  for (void* block : blocks) std::free(block);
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

}  // namespace
}  // namespace zarvo::sql
