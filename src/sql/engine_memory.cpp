// The accounting allocator under the engine's memory methods.
#include "sql/engine_memory.h"

#include <sqlite3.h>

#include <mutex>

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

// The engine's own default methods, which the accounting allocator wraps. Written once, before
// the engine initializes and before any thread allocates.
sqlite3_mem_methods g_base{};

thread_local MemoryAccount* t_account = nullptr;
thread_local std::uint64_t t_refusals = 0;

std::int64_t charged_for(int n) {
  return ((static_cast<std::int64_t>(n) + 7) & ~std::int64_t{7}) + kHeaderBytes;
}

void* account_malloc(int n) {
  MemoryAccount* account = t_account;
  const std::int64_t charged = charged_for(n);
  if (account != nullptr && !account->charge(charged)) {
    ++t_refusals;
    return nullptr;
  }
  auto* header = static_cast<Header*>(g_base.xMalloc(n + kHeaderBytes));
  if (header == nullptr) {
    if (account != nullptr) account->credit(charged);
    return nullptr;
  }
  if (account != nullptr) account->hold();
  header->account = account;
  header->charged = charged;
  return header + 1;
}

void account_free(void* p) {
  if (p == nullptr) return;
  Header* header = static_cast<Header*>(p) - 1;
  MemoryAccount* account = header->account;
  const std::int64_t charged = header->charged;
  g_base.xFree(header);
  if (account != nullptr) {
    account->credit(charged);
    account->release();
  }
}

// A resized allocation stays with the account it was charged to.
void* account_realloc(void* p, int n) {
  if (p == nullptr) return account_malloc(n);
  Header* header = static_cast<Header*>(p) - 1;
  MemoryAccount* account = header->account;
  const std::int64_t before = header->charged;
  const std::int64_t after = charged_for(n);
  if (account != nullptr && after > before && !account->charge(after - before)) {
    ++t_refusals;
    return nullptr;
  }
  auto* moved = static_cast<Header*>(g_base.xRealloc(header, n + kHeaderBytes));
  if (moved == nullptr) {
    if (account != nullptr && after > before) account->credit(after - before);
    return nullptr;
  }
  if (account != nullptr && after < before) account->credit(before - after);
  moved->charged = after;
  return moved + 1;
}

int account_size(void* p) {
  if (p == nullptr) return 0;
  return g_base.xSize(static_cast<Header*>(p) - 1) - kHeaderBytes;
}

int account_roundup(int n) { return g_base.xRoundup(n); }
int account_init(void*) { return g_base.xInit(g_base.pAppData); }
void account_shutdown(void*) { g_base.xShutdown(g_base.pAppData); }

bool install_once() {
  sqlite3_mem_methods base{};
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &base) != SQLITE_OK || base.xMalloc == nullptr) {
    return false;
  }
  g_base = base;
  static sqlite3_mem_methods accounting{account_malloc,   account_free,    account_realloc,
                                        account_size,     account_roundup, account_init,
                                        account_shutdown, nullptr};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &accounting) != SQLITE_OK) return false;
  // SQLCipher wraps the methods configured now, so the accounts see every allocation it makes.
  return sqlite3_initialize() == SQLITE_OK;
}

// Installed while the program loads, before any other code can reach the engine; the function
// below repeats the call for roads that run before this file's initialization.
[[maybe_unused]] const bool g_installed_at_load = install_engine_memory_accounts();

}  // namespace

MemoryAccount* MemoryAccount::open(std::int64_t ceiling) { return new MemoryAccount(ceiling); }

void MemoryAccount::close() { release(); }

bool MemoryAccount::charge(std::int64_t bytes) {
  const std::int64_t now = in_use_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (ceiling_ > 0 && now > ceiling_) {
    in_use_.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  std::int64_t seen = peak_.load(std::memory_order_relaxed);
  while (now > seen && !peak_.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return true;
}

void MemoryAccount::credit(std::int64_t bytes) {
  in_use_.fetch_sub(bytes, std::memory_order_relaxed);
}

void MemoryAccount::release() {
  if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

ChargeEngineMemoryTo::ChargeEngineMemoryTo(MemoryAccount* account) : previous_(t_account) {
  t_account = account;
}

ChargeEngineMemoryTo::~ChargeEngineMemoryTo() { t_account = previous_; }

bool install_engine_memory_accounts() {
  static std::once_flag once;
  static bool installed = false;
  std::call_once(once, [] { installed = install_once(); });
  return installed;
}

std::uint64_t engine_memory_refusals_on_this_thread() { return t_refusals; }

}  // namespace zarvo::sql
