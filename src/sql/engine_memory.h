// Accounts of the engine's memory. Every allocation the engine makes is charged to the account
// current on the thread that makes it (a connection makes its request's account current while it
// runs the engine), and the account is written into the allocation itself, so that a free on any
// thread credits the account that was charged. An account past its ceiling refuses the allocation:
// the engine then fails the statement as out of memory, and only the request that holds the
// account sees it.
//
// The accounting allocator sits under the engine's own methods and SQLCipher's (SQLCipher wraps
// whatever methods are configured when the engine initializes), so it must be installed before
// the engine's first initialization; install_engine_memory_accounts() does that once per process.
#pragma once

#include <atomic>
#include <cstdint>

namespace zarvo::sql {

class MemoryAccount {
 public:
  // A new account allowing `ceiling` bytes at once (0: no ceiling), held once by the caller.
  static MemoryAccount* open(std::int64_t ceiling);
  // Drops the caller's hold. The account goes once the last allocation charged to it is freed.
  void close();

  MemoryAccount(const MemoryAccount&) = delete;
  MemoryAccount& operator=(const MemoryAccount&) = delete;

  std::int64_t ceiling() const { return ceiling_; }
  // Bytes of the engine's memory charged to the account now, and the most at any time since it
  // opened (or since reset_peak).
  std::int64_t in_use() const { return in_use_.load(std::memory_order_relaxed); }
  std::int64_t peak() const { return peak_.load(std::memory_order_relaxed); }
  void reset_peak() { peak_.store(in_use(), std::memory_order_relaxed); }

  // Used by the allocator only. charge is false, charging nothing, when the bytes would pass the
  // ceiling; each allocation charged also holds the account until it is freed.
  bool charge(std::int64_t bytes);
  void credit(std::int64_t bytes);
  void hold() { holds_.fetch_add(1, std::memory_order_relaxed); }
  void release();

 private:
  explicit MemoryAccount(std::int64_t ceiling) : ceiling_(ceiling) {}

  const std::int64_t ceiling_;
  std::atomic<std::int64_t> in_use_{0};
  std::atomic<std::int64_t> peak_{0};
  std::atomic<std::int64_t> holds_{1};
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

// Installs the accounting allocator and initializes the engine, once per process; every road
// into the engine calls it first. False when the engine was initialized before it could be
// installed: allocations are then charged to no account.
bool install_engine_memory_accounts();

// Allocations refused on this thread because an account was past its ceiling, since the thread
// started; a statement compares it before and after to tell that refusal from other failures.
std::uint64_t engine_memory_refusals_on_this_thread();

}  // namespace zarvo::sql
