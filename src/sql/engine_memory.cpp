// The accounting allocator that serves as the engine's memory methods.
#include "sql/engine_memory.h"

#include <openssl/crypto.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "sql/thread_cache.h"

namespace zarvo::sql {

namespace {

// Written in front of every allocation: the account charged (or none) and the bytes charged, so
// that a free or a resize settles with the right account whatever thread runs it. Its sixteen
// bytes keep the alignment of the blocks under it (sql/thread_cache.h), of which the engine needs
// eight bytes.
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

// The engine's own default methods, of which the accounting allocator keeps only the rounding of a
// size, the set-up and the shut-down: its blocks come through the calling thread's cache
// (sql/thread_cache.h). Written once, before the engine initializes.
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
    auto* header =
        static_cast<Header*>(cached_allocate(static_cast<std::size_t>(n) + kHeaderBytes));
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
    // The block was asked with the bytes charged, or fewer of the same size.
    cached_free_sized(header, static_cast<std::size_t>(charged));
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
    auto* moved =
        static_cast<Header*>(cached_resize(header, static_cast<std::size_t>(n) + kHeaderBytes));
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
  return static_cast<int>(cached_size(static_cast<Header*>(p) - 1)) - kHeaderBytes;
}

int account_roundup(int n) { return g_base.xRoundup(n); }
int account_init(void*) { return g_base.xInit(g_base.pAppData); }
void account_shutdown(void*) { g_base.xShutdown(g_base.pAppData); }

// The cipher's memory comes through the calling thread's cache too (sql/thread_cache.h): it
// allocates and frees small blocks by the million, three for each round of a key derivation. Each
// block carries the bytes asked of it in front, so that a free finds the block's list without
// looking its size up. A cipher that cannot get memory fails its page, which the engine then
// reports as a malformed database: the refusal is counted as the engine's, so that the statement
// fails for its memory.
constexpr std::size_t kCipherHeader = 16;  // keeps the 16-byte alignment the library expects

void* cipher_block(void* header, std::size_t asked) {
  if (header == nullptr) {
    ++t_refusals;
    return nullptr;
  }
  *static_cast<std::size_t*>(header) = asked;
  return static_cast<char*>(header) + kCipherHeader;
}

void* cipher_header(void* p) { return static_cast<char*>(p) - kCipherHeader; }

// The library's own allocator answers a request of no bytes with no block.
void* cipher_allocate(std::size_t n, const char*, int) {
  if (n == 0 || n > SIZE_MAX - kCipherHeader) return nullptr;
  return cipher_block(cached_allocate(n + kCipherHeader), n + kCipherHeader);
}

void cipher_free(void* p, const char*, int) {
  if (p == nullptr) return;
  void* header = cipher_header(p);
  cached_free_sized(header, *static_cast<std::size_t*>(header));
}

void* cipher_resize(void* p, std::size_t n, const char* file, int line) {
  if (p == nullptr) return cipher_allocate(n, file, line);
  if (n == 0) {
    cipher_free(p, file, line);
    return nullptr;
  }
  if (n > SIZE_MAX - kCipherHeader) return nullptr;
  return cipher_block(cached_resize(cipher_header(p), n + kCipherHeader), n + kCipherHeader);
}

// Installs the accounting allocator; on failure, says what the engine did.
std::optional<std::string> install() {
  sqlite3_mem_methods base{};
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK) {
    return "the engine was initialized before them";
  }
  // Refused once the library has allocated; its allocations then keep to the plain allocator.
  CRYPTO_set_mem_functions(cipher_allocate, cipher_resize, cipher_free);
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
