// The bounds on what one request may cost the engine: the work and processor time of all its
// statements together and the engine memory it holds at once, which travel with the request in a
// sql::RequestBudget handed to every connection of its pools; and the engine memory of the whole
// process, the last guard when several requests run at once (`zarvo mcp` runs up to eight).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "sql/request_budget.h"

namespace zarvo::db {

// The defaults leave room for what people search for. FIGURES
struct EngineLimits {
  // Work of one request, in the units of sql::kWorkPerPage, over all its statements.
  std::uint64_t request_work = 1'000'000'000;
  // Processor time of one request: that of the threads running its statements, added up.
  std::chrono::milliseconds request_cpu{30'000};
  // Bytes of engine memory one request may hold at once.
  std::int64_t request_memory = std::int64_t{256} << 20;
  // Bytes the engine may hold at once in the whole process (sqlite3_hard_heap_limit64).
  std::int64_t engine_memory = std::int64_t{2304} << 20;
  // Engine steps between two checks of a statement's work.
  int steps_between_work_checks = 1000;
};

// The limits in force: those last set, else the defaults above.
EngineLimits engine_limits();

// Sets the limits: the process's memory ceiling at once, the request limits for requests opened
// after. Programs and tests that need other figures call it before their first request.
void set_engine_limits(EngineLimits limits);

// Puts the process's memory ceiling in force once per process unless set_engine_limits already
// did; every pool calls it before opening a connection.
void ensure_engine_limits();

// A budget for one new request, with the request limits in force.
std::shared_ptr<sql::RequestBudget> open_request_budget();

}  // namespace zarvo::db
