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

// The defaults leave room for what people search for. On an index of a million documents the
// costliest such searches (a word found in nearly every document, a two-letter prefix, two
// prefixes, a hundred results of one) do 520 to 610 million units of work over all their
// statements, take 4 to 20 s of processor time on a busy machine, and hold 10 to 210 MiB of
// engine memory. The process's ceiling is eight requests' ceilings (`zarvo mcp` runs at most
// eight calls at once) and a little for the engine's memory outside any request, so that it is
// reached only when requests run beside one that passes its own ceiling, never through requests
// within theirs.
struct EngineLimits {
  // Work of one request, in the units of sql::kWorkPerPage, over all its statements.
  std::uint64_t request_work = 2'000'000'000;
  // Processor time of one request: that of the threads running its statements, added up.
  std::chrono::milliseconds request_cpu{30'000};
  // Bytes of engine memory one request may hold at once.
  std::int64_t request_memory = std::int64_t{384} << 20;
  // Bytes the engine may hold at once in the whole process (sqlite3_hard_heap_limit64): eight
  // requests' ceilings and 64 MiB.
  std::int64_t engine_memory = std::int64_t{3136} << 20;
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
