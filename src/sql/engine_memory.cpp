// The accounting allocator under the engine's memory methods.
#include "sql/engine_memory.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "sql/thread_cache.h"

namespace zarvo::sql {

namespace {

// Written in front of every allocation: the account charged (or none) and the bytes charged, so
// that a free or a resize settles with the right account whatever thread runs it. Its sixteen
// bytes keep the eight-byte alignment that the engine's default methods give and the engine needs.
struct Header {
  MemoryAccount* account;
  std::int64_t charged;
};
static_assert(sizeof(Header) == 16);
constexpr int kHeaderBytes = static_cast<int>(sizeof(Header));

// What a thread charges its account ahead at once, and the most it keeps ahead.
constexpr std::int64_t kChargeStep = std::int64_t{64} << 10;
constexpr std::int64_t kMostAhead = 2 * kChargeStep;

void raise_to(std::atomic<std::int64_t>& high, std::int64_t now) {
  std::int64_t seen = high.load(std::memory_order_relaxed);
  while (now > seen && !high.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// The engine's own default methods, which the accounting allocator wraps. Written once, before
// the engine initializes and before any thread allocates.
sqlite3_mem_methods g_base{};

thread_local MemoryAccount* t_account = nullptr;
// Bytes charged to t_account ahead and not yet handed to an allocation; zero when t_account is
// none.
thread_local std::int64_t t_ahead = 0;
thread_local std::uint64_t t_refusals = 0;

std::int64_t charged_for(int n) {
  return ((static_cast<std::int64_t>(n) + 7) & ~std::int64_t{7}) + kHeaderBytes;
}

}  // namespace

// The allocator's side of the accounts; the engine reaches it through the methods installed below.
class EngineAllocator {
 public:
  // Takes `bytes` for `account`: out of what the thread charged ahead when it is the thread's
  // account, else from the account itself. False when the account's ceiling refuses them.
  static bool take(MemoryAccount* account, std::int64_t bytes) {
    if (account == nullptr) return true;
    if (account != t_account) return counted_refusal(account->charge(bytes));
    if (t_ahead >= bytes) {
      t_ahead -= bytes;
      return true;
    }
    // What the thread holds ahead goes into this allocation, and a new step is charged ahead.
    const std::int64_t missing = bytes - t_ahead;
    if (account->charge(missing + kChargeStep)) {
      t_ahead = kChargeStep;
      return true;
    }
    // Near the ceiling: exactly what is missing, nothing ahead.
    if (account->charge(missing)) {
      t_ahead = 0;
      return true;
    }
    give_back_ahead();
    return counted_refusal(false);
  }

  static void give(MemoryAccount* account, std::int64_t bytes) {
    if (account == nullptr) return;
    if (account != t_account) return account->credit(bytes);
    t_ahead += bytes;
    if (t_ahead > kMostAhead) {
      account->credit(t_ahead - kChargeStep);
      t_ahead = kChargeStep;
    }
  }

  // Credits t_account with what the thread charged ahead, before another account becomes current.
  static void give_back_ahead() {
    if (t_ahead == 0) return;
    t_account->credit(t_ahead);
    t_ahead = 0;
  }

  static void* allocate(int n) {
    MemoryAccount* account = t_account;
    const std::int64_t charged = charged_for(n);
    if (!take(account, charged)) return nullptr;
    auto* header = static_cast<Header*>(g_base.xMalloc(n + kHeaderBytes));
    if (header == nullptr) {
      give(account, charged);
      return refused();
    }
    header->account = account;
    header->charged = charged;
    return header + 1;
  }

  static void release(void* p) {
    if (p == nullptr) return;
    Header* header = static_cast<Header*>(p) - 1;
    MemoryAccount* account = header->account;
    const std::int64_t charged = header->charged;
    g_base.xFree(header);
    give(account, charged);
  }

  // A resized allocation stays with the account it was charged to.
  static void* resize(void* p, int n) {
    if (p == nullptr) return allocate(n);
    Header* header = static_cast<Header*>(p) - 1;
    MemoryAccount* account = header->account;
    const std::int64_t before = header->charged;
    const std::int64_t after = charged_for(n);
    if (after > before && !take(account, after - before)) return nullptr;
    auto* moved = static_cast<Header*>(g_base.xRealloc(header, n + kHeaderBytes));
    if (moved == nullptr) {
      if (after > before) give(account, after - before);
      return refused();
    }
    if (after < before) give(account, before - after);
    moved->charged = after;
    return moved + 1;
  }

 private:
  static bool counted_refusal(bool charged) {
    if (!charged) ++t_refusals;
    return charged;
  }

  // The allocator had no memory for the engine.
  static std::nullptr_t refused() {
    ++t_refusals;
    return nullptr;
  }
};

namespace {

int account_size(void* p) {
  if (p == nullptr) return 0;
  return g_base.xSize(static_cast<Header*>(p) - 1) - kHeaderBytes;
}

int account_roundup(int n) { return g_base.xRoundup(n); }
int account_init(void*) { return g_base.xInit(g_base.pAppData); }
void account_shutdown(void*) { g_base.xShutdown(g_base.pAppData); }

// Below the accounts, the engine's memory and its cipher's come through the calling thread's cache
// (sql/thread_cache.h), as the engine and the cipher allocate and free small blocks by the million.
// A cipher that cannot get memory fails its page, which the engine then reports as a malformed
// database: the refusal is counted as the engine's, so that the statement fails for its memory.
void* engine_allocate(int n) { return cached_allocate(static_cast<std::size_t>(n)); }
void engine_free(void* p) { cached_free(p); }
void* engine_resize(void* p, int n) { return cached_resize(p, static_cast<std::size_t>(n)); }
int engine_size(void* p) { return static_cast<int>(cached_size(p)); }

void* counted(void* p) {
  if (p == nullptr) ++t_refusals;
  return p;
}

// The cryptography library's own allocator answers a request of no bytes with no block.
void* cipher_allocate(std::size_t n, const char*, int) {
  return n == 0 ? nullptr : counted(cached_allocate(n));
}
void* cipher_resize(void* p, std::size_t n, const char*, int) {
  if (n == 0) {
    cached_free(p);
    return nullptr;
  }
  return counted(cached_resize(p, n));
}
void cipher_free(void* p, const char*, int) { cached_free(p); }

void use_thread_caches(sqlite3_mem_methods& base) {
  base.xMalloc = engine_allocate;
  base.xFree = engine_free;
  base.xRealloc = engine_resize;
  base.xSize = engine_size;
  // Refused once the library has allocated; its allocations then stay off the caches.
  CRYPTO_set_mem_functions(cipher_allocate, cipher_resize, cipher_free);
}

// Installs the accounting allocator; on failure, says what the engine did.
std::optional<std::string> install() {
  sqlite3_mem_methods base{};
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK) {
    return "the engine was initialized before them";
  }
  if (base.xMalloc == nullptr) return "the engine gave no memory methods to wrap";
  use_thread_caches(base);
  g_base = base;
  static sqlite3_mem_methods accounting{EngineAllocator::allocate, EngineAllocator::release,
                                        EngineAllocator::resize,   account_size,
                                        account_roundup,           account_init,
                                        account_shutdown,          nullptr};
  if (const int rc = sqlite3_config(SQLITE_CONFIG_MALLOC, &accounting); rc != SQLITE_OK) {
    return std::string("the engine refused them (") + sqlite3_errstr(rc) + ")";
  }
  // SQLCipher wraps the methods configured now, so the accounts see every allocation it makes.
  if (const int rc = sqlite3_initialize(); rc != SQLITE_OK) {
    return std::string("the engine failed to initialize with them (") + sqlite3_errstr(rc) + ")";
  }
  return std::nullopt;
}

// The one place the allocator is installed: while the program loads, before main and before any
// code of the program can reach the engine. The engine refuses new methods once it has been
// initialized, which only code that ran before this could have done.
[[maybe_unused]] const bool g_installed_at_load = [] {
  if (const auto failure = install()) {
    std::fprintf(stderr,
                 "Failed installing the engine's memory accounts: %s, so no request's memory could "
                 "be bounded\n",
                 failure->c_str());
    std::abort();
  }
  return true;
}();

}  // namespace

MemoryAccount* MemoryAccount::open(std::int64_t ceiling) { return new MemoryAccount(ceiling); }

void MemoryAccount::close() { credit(kOpen); }

bool MemoryAccount::charge(std::int64_t bytes) {
  const std::int64_t now = held_.fetch_add(bytes, std::memory_order_relaxed) + bytes - kOpen;
  if (ceiling_ > 0 && now > ceiling_) {
    held_.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  raise_to(peak_, now);
  return true;
}

void MemoryAccount::credit(std::int64_t bytes) {
  if (held_.fetch_sub(bytes, std::memory_order_acq_rel) == bytes) delete this;
}

ChargeEngineMemoryTo::ChargeEngineMemoryTo(MemoryAccount* account) : previous_(t_account) {
  if (account != t_account) EngineAllocator::give_back_ahead();
  t_account = account;
}

ChargeEngineMemoryTo::~ChargeEngineMemoryTo() {
  if (previous_ != t_account) EngineAllocator::give_back_ahead();
  t_account = previous_;
}

std::uint64_t engine_memory_refusals_on_this_thread() { return t_refusals; }

}  // namespace zarvo::sql
