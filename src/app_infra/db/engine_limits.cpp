// The process-wide engine limits and their application to the engine.
#include "app_infra/db/engine_limits.h"

#include <sqlite3.h>

#include <mutex>

#include "sql/statement_cpu_budget.h"

namespace zarvo::db {

namespace {

std::mutex g_mutex;
EngineLimits g_limits;
bool g_applied = false;

void apply_locked(const EngineLimits& limits) {
  g_limits = limits;
  sqlite3_hard_heap_limit64(limits.engine_memory);
  sql::set_statement_cpu_budget(limits.statement_cpu);
  g_applied = true;
}

}  // namespace

EngineLimits engine_limits() {
  const std::lock_guard lock(g_mutex);
  return g_limits;
}

void set_engine_limits(EngineLimits limits) {
  const std::lock_guard lock(g_mutex);
  apply_locked(limits);
}

void ensure_engine_limits() {
  const std::lock_guard lock(g_mutex);
  if (!g_applied) apply_locked(g_limits);
}

}  // namespace zarvo::db
