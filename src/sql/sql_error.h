// The error value of the SQL access layer: what failed (the engine, the pool, a row read) and the
// engine's result code when the engine reported it.
#pragma once

#include <string>

namespace zarvo::sql {

enum class SqlErrorKind {
  Database,      // the engine returned an error; `code` holds its result code
  Protocol,      // the layer refused something (a check hook's own refusal, a bad call)
  PoolTimedOut,  // no usable connection within the acquire time-out
  PoolClosed,    // the pool was closed while waiting
  RowNotFound,   // a statement expected a row and got none
  ColumnNotFound,
  ColumnDecode,         // a column could not be read as the requested type
  WorkerCrashed,        // a statement's worker failed outside the engine
  WorkBudgetSpent,      // the statement's request did more work, or took more time, than allowed
  EngineMemoryRefused,  // the engine could not get memory: the request's ceiling or the
                        // process's was reached
};

struct SqlError {
  SqlErrorKind kind = SqlErrorKind::Database;
  int code = 0;  // SQLite (extended) result code for Database errors, 0 otherwise
  std::string message;

  static SqlError database(int code, std::string message);
  static SqlError protocol(std::string message);
  static SqlError column_not_found(std::string_view column);
  static SqlError column_decode(std::string_view column, std::string_view detail);
  static SqlError work_budget_spent();
  static SqlError engine_memory_refused(int code);
  // The process had no memory left for a statement's work: EngineMemoryRefused with the engine's
  // out-of-memory code and no message, as it is made where nothing more can be allocated.
  static SqlError memory_exhausted() noexcept;

  // The engine could not open the database file (SQLite's "unable to open database file", result
  // code 14 or one of its extended codes): a missing file, a missing folder, no permission.
  bool is_cannot_open() const;

  // The text shown inside "database error: {0}".
  std::string to_string() const;
};

}  // namespace zarvo::sql
