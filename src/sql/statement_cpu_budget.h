// The processor time one statement may take, beside its work budget. Part of the full-text
// index's work (merging the lists of documents of many prefixes in memory, and walking them row
// by row) shows neither in steps nor in pages; the time the statement's thread spends on the
// processor does. Process-wide; checked with the work budget, on connections that have one.
#pragma once

#include <chrono>

namespace zarvo::sql {

// Zero leaves statements unbounded in processor time.
void set_statement_cpu_budget(std::chrono::nanoseconds budget);
std::chrono::nanoseconds statement_cpu_budget();

// The processor time the calling thread has taken since it started.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace zarvo::sql
