// Accounts of the engine's memory. Every allocation the engine makes is charged to the account
// current on the thread that makes it (a connection makes its request's account current while it
// runs the engine), and the account is written into the allocation itself, so that a free on any
// thread credits the account that was charged. An account past its ceiling refuses the allocation:
// the engine then fails the statement as out of memory, and only the request that holds the
// account sees it.
//
// The accounting allocator takes the place of the engine's memory methods, under SQLCipher's
// (SQLCipher wraps whatever methods are configured when the engine initializes), so it must be
// installed before the engine's first initialization. It is installed in one place, while the
// program loads, before main; a program whose engine was initialized even earlier (by another
// library's loading code) would run without its ceilings, so it ends there with a message instead.
//
// A thread charges its current account in steps of 64 KiB and hands the allocations it makes
// out of what it charged ahead, so that most allocations and frees write no memory shared with
// the request's other threads; what it holds ahead goes back when another account becomes current.
// A thread holds at most two steps (128 KiB) ahead, which the account's figures count as charged.
// Near the ceiling a thread charges exactly what it needs and nothing ahead, so a request served by
// one thread reaches its ceiling exactly; what the request's other threads hold ahead still counts,
// so with N threads at work for one request an allocation may be refused up to (N - 1) * 128 KiB
// below the ceiling.
#pragma once

#include <atomic>
#include <cstdint>

namespace zarvo::sql {

class EngineAllocator;

class MemoryAccount {
 public:
  // A new account allowing `ceiling` bytes at once (0: no ceiling), held once by the caller.
  static MemoryAccount* open(std::int64_t ceiling);
  // Drops the caller's hold. The account goes once the last allocation charged to it is freed.
  void close();

  MemoryAccount(const MemoryAccount&) = delete;
  MemoryAccount& operator=(const MemoryAccount&) = delete;

  std::int64_t ceiling() const { return ceiling_; }
  // While the account is open: bytes of the engine's memory charged to it now, and the most at
  // any time since it opened (or since reset_peak).
  std::int64_t in_use() const { return held_.load(std::memory_order_relaxed) - kOpen; }
  std::int64_t peak() const { return peak_.load(std::memory_order_relaxed); }
  void reset_peak() { peak_.store(in_use(), std::memory_order_relaxed); }

 private:
  friend class EngineAllocator;

  // Stands in held_ for the caller's hold, so that held_ reaches zero exactly when the account
  // is closed and everything charged to it has been credited back.
  static constexpr std::int64_t kOpen = std::int64_t{1} << 62;

  explicit MemoryAccount(std::int64_t ceiling) : ceiling_(ceiling) {}
  // False, charging nothing, when the bytes would pass the ceiling. Only while the account is open.
  bool charge(std::int64_t bytes);
  // Deletes the account when this was the last of it.
  void credit(std::int64_t bytes);

  const std::int64_t ceiling_;
  std::atomic<std::int64_t> held_{kOpen};
  std::atomic<std::int64_t> peak_{0};
};

// Makes `account` (nullptr: none) the one charged for the engine's allocations on this thread
// while the scope lives, then puts back the one current before.
class ChargeEngineMemoryTo {
 public:
  explicit ChargeEngineMemoryTo(MemoryAccount* account);
  ~ChargeEngineMemoryTo();
  ChargeEngineMemoryTo(const ChargeEngineMemoryTo&) = delete;
  ChargeEngineMemoryTo& operator=(const ChargeEngineMemoryTo&) = delete;

 private:
  MemoryAccount* previous_;
};

// Allocations of the engine and its cipher refused on this thread since it started, because an
// account was past its ceiling or the process had no memory left; a statement compares it before
// and after to tell that refusal from other failures.
std::uint64_t engine_memory_refusals_on_this_thread();

}  // namespace zarvo::sql
