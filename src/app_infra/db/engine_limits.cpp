// The engine limits in force and their application to the engine.
#include "app_infra/db/engine_limits.h"

#include <sqlite3.h>

#include <mutex>

namespace zarvo::db {

namespace {

// One mutex guards g_limits and g_applied, and every function here takes it, so a reader never
// sees an EngineLimits half written by set_engine_limits.
std::mutex g_mutex;
EngineLimits g_limits;
// Set by apply_locked, so a set_engine_limits call before the first pool keeps
// ensure_engine_limits from applying the defaults over it.
bool g_applied = false;

void apply_locked(const EngineLimits& limits) {
  g_limits = limits;
  // With the defaults this ceiling is 3136 << 20 = 3,288,334,336 bytes for the whole process.
  sqlite3_hard_heap_limit64(limits.engine_memory);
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

std::shared_ptr<sql::RequestBudget> open_request_budget() {
  ensure_engine_limits();
  const EngineLimits limits = engine_limits();
  return std::make_shared<sql::RequestBudget>(sql::RequestLimits{
      .work = limits.request_work,
      .processor_time = limits.request_cpu,
      .memory = limits.request_memory,
      .steps_between_work_checks = limits.steps_between_work_checks,
  });
}

}  // namespace zarvo::db
