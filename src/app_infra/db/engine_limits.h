// The two bounds on what one request may cost the engine: the steps one statement may take on a
// capture index connection, and the memory the engine may hold in the whole process. Both are
// process-wide, so that however many requests run at once (`zarvo mcp` runs several), the
// engine's memory stays under one figure.
#pragma once

#include <chrono>
#include <cstdint>

namespace zarvo::db {

// The defaults leave room for what people search for: on an index of a million documents the
// costliest such search (a word found in nearly every document, or a two-letter prefix) does
// about 130 million units of work and takes a few seconds of processor time in its largest
// statement, and three two-letter prefixes hold about 210 MiB of engine memory, so eight of them
// fit under the ceiling at once.
struct EngineLimits {
  // Work of one statement, in the units of sql::ConnectOptions::statement_work_budget.
  std::uint64_t statement_work = 500'000'000;
  // Bytes the engine may hold at once in this process (sqlite3_hard_heap_limit64).
  std::int64_t engine_memory = std::int64_t{2} << 30;
  // Processor time of one statement (sql::set_statement_cpu_budget).
  std::chrono::milliseconds statement_cpu{15'000};
  // Engine steps between two checks of a statement's work.
  int steps_between_work_checks = 1000;
};

// The limits in force: those last set, else the defaults above.
EngineLimits engine_limits();

// Sets both limits: the memory ceiling at once, the work budget for connections opened after.
// Programs and tests that need other figures call it before their first request.
void set_engine_limits(EngineLimits limits);

// Puts the memory ceiling in force once per process unless set_engine_limits already did; every
// pool calls it before opening a connection.
void ensure_engine_limits();

}  // namespace zarvo::db
