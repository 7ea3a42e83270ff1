// The lists of blocks a thread keeps, by the size the allocator gives a block, and the allocation
// functions that go through them.
#include "sql/thread_cache.h"

#include <array>
#include <cstdint>

#if defined(ZARVO_WITH_JEMALLOC)
#include <jemalloc/jemalloc.h>
#else
#include <malloc.h>

#include <cstdlib>
#endif

namespace zarvo::sql {

#if defined(ZARVO_WITH_JEMALLOC)

namespace {

constexpr std::size_t kSteps = ThreadCache::kLargestKept / ThreadCache::kSizeStep + 1;

// The calling thread's lists while a scope of its own lives, else none. Only the thread itself
// reads or changes them.
constinit thread_local ThreadCache::Kept* t_kept = nullptr;

// The list of a block that can hold `usable` bytes (a size the allocator gives, at most
// kLargestKept). The allocator's sizes up to there are steps apart, so no two share a list.
std::size_t list_of_block(std::size_t usable) { return usable / ThreadCache::kSizeStep; }

// The list whose blocks serve a request of `bytes` (at most kLargestKept): that of the size the
// allocator would give the request, read from a table made once.
std::size_t list_for_request(std::size_t bytes) {
  static const auto lists = [] {
    std::array<std::uint16_t, kSteps> table{};
    for (std::size_t step = 0; step < kSteps; ++step) {
      const std::size_t asked = step == 0 ? 1 : step * ThreadCache::kSizeStep;
      table[step] = static_cast<std::uint16_t>(list_of_block(nallocx(asked, 0)));
    }
    return table;
  }();
  return lists[(bytes + ThreadCache::kSizeStep - 1) / ThreadCache::kSizeStep];
}

// What is asked of the allocator for a request of `bytes`: at least one byte, and where kept blocks
// may serve the request, whole cache lines (thread_cache.h).
std::size_t in_whole_lines(std::size_t bytes) {
  constexpr std::size_t kLine = 64;
  if (bytes > ThreadCache::kLargestKept) return bytes;
  return bytes == 0 ? kLine : (bytes + kLine - 1) / kLine * kLine;
}

}  // namespace

ThreadCache::ThreadCache() {
  if (t_kept != nullptr) return;
  list_for_request(0);  // the table is made before the first block is kept
  t_kept = kept_;
  owner_ = true;
}

ThreadCache::~ThreadCache() {
  if (!owner_) return;
  t_kept = nullptr;  // frees that run later on the thread go to the allocator
  for (auto& list : kept_) {
    while (void* block = list.first) {
      list.first = *static_cast<void**>(block);
      dallocx(block, 0);
    }
  }
}

void* cached_allocate(std::size_t asked) {
  const std::size_t bytes = in_whole_lines(asked);
  if (t_kept != nullptr && bytes <= ThreadCache::kLargestKept) {
    auto& list = t_kept[list_for_request(bytes)];
    if (void* block = list.first) {
      list.first = *static_cast<void**>(block);
      --list.count;
      return block;
    }
  }
  return mallocx(bytes, 0);
}

namespace {

// Keeps `p` in `list` unless the list is full; false when it was not kept.
bool kept(void* p, ThreadCache::Kept& list) {
  if (list.count >= ThreadCache::kMostKeptOfASize) return false;
  *static_cast<void**>(p) = list.first;
  list.first = p;
  ++list.count;
  return true;
}

}  // namespace

void cached_free_sized(void* p, std::size_t asked) {
  if (p == nullptr) return;
  const std::size_t bytes = in_whole_lines(asked);
  if (t_kept != nullptr && bytes <= ThreadCache::kLargestKept &&
      kept(p, t_kept[list_for_request(bytes)])) {
    return;
  }
  dallocx(p, 0);
}

void* cached_resize(void* p, std::size_t bytes) {
  if (p == nullptr) return cached_allocate(bytes);
  return rallocx(p, in_whole_lines(bytes), 0);
}

std::size_t cached_size(void* p) { return p == nullptr ? 0 : sallocx(p, 0); }

#else

ThreadCache::ThreadCache() = default;
ThreadCache::~ThreadCache() = default;

void* cached_allocate(std::size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
void cached_free_sized(void* p, std::size_t) { std::free(p); }
void* cached_resize(void* p, std::size_t bytes) { return std::realloc(p, bytes == 0 ? 1 : bytes); }
std::size_t cached_size(void* p) { return p == nullptr ? 0 : malloc_usable_size(p); }

#endif

}  // namespace zarvo::sql
