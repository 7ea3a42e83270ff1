// A program whose engine is initialized before zarvo's code loads, as another library's loading
// code could do: its memory accounts can then no longer be installed. Were it to go on, the
// statement below, far past its request's ceiling, would be answered.
#include <sqlite3.h>

#include <cstdio>

#include "sql/connection.h"

// Runs before the default-priority initializers, those of zarvo's libraries among them.
__attribute__((constructor(101))) static void initialize_the_engine_first() {
  sqlite3_initialize();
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
