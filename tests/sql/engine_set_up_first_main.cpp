// A program whose engine is set up before zarvo's code loads, as another library's loading code
// could do, so that its memory accounts cannot be installed. ZARVO_ENGINE_SET_UP_FIRST says how:
// "initialized" initializes the engine; "failing-page-cache" configures a page cache whose start
// fails, so that the engine's initialization fails once the accounts are configured. Were it to go
// on, the statement below, far past its request's ceiling, would be answered.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sql/connection.h"

namespace {

int failing_start(void*) { return SQLITE_ERROR; }

}  // namespace

// Runs before the default-priority initializers, those of zarvo's libraries among them.
__attribute__((constructor(101))) static void set_up_the_engine_first() {
  const char* how = std::getenv("ZARVO_ENGINE_SET_UP_FIRST");
  if (how == nullptr) return;
  if (std::strcmp(how, "initialized") == 0) sqlite3_initialize();
  if (std::strcmp(how, "failing-page-cache") == 0) {
    static sqlite3_pcache_methods2 cache{};
    sqlite3_config(SQLITE_CONFIG_GETPCACHE2, &cache);
    cache.xInit = failing_start;
    sqlite3_config(SQLITE_CONFIG_PCACHE2, &cache);
  }
}

int main() {
  using namespace zarvo::sql;
  ConnectOptions options{.path = ":memory:", .create_if_missing = true};
  options.budget = std::make_shared<RequestBudget>(RequestLimits{.memory = 1 << 20});
  auto conn = Connection::open(options);
  if (!conn) return 1;
  const auto row = (*conn)->fetch_one(Query("SELECT length(hex(zeroblob(8000000))) AS n"));
  std::puts(row ? "answered past the ceiling" : "refused");
  return 0;
}
