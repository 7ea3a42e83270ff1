// Construction and display of SQL access layer errors.
#include "sql/sql_error.h"

#include <sqlite3.h>

#include <utility>

namespace zarvo::sql {

// The code is stored whole, extended bits included. is_cannot_open masks it down to the primary
// code.
SqlError SqlError::database(int code, std::string message) {
  return SqlError{SqlErrorKind::Database, code, std::move(message)};
}

SqlError SqlError::protocol(std::string message) {
  return SqlError{SqlErrorKind::Protocol, 0, std::move(message)};
}

SqlError SqlError::column_not_found(std::string_view column) {
  return SqlError{SqlErrorKind::ColumnNotFound, 0,
                  "no column found for name: " + std::string(column)};
}

SqlError SqlError::column_decode(std::string_view column, std::string_view detail) {
  return SqlError{SqlErrorKind::ColumnDecode, 0,
                  "error occurred while decoding column \"" + std::string(column) +
                      "\": " + std::string(detail)};
}

// This message and engine_memory_refused's are returned unchanged by to_string.
SqlError SqlError::work_budget_spent() {
  return SqlError{SqlErrorKind::WorkBudgetSpent, 0,
                  "statement stopped: its request needs more work than it is allowed"};
}

SqlError SqlError::engine_memory_refused(int code) {
  return SqlError{SqlErrorKind::EngineMemoryRefused, code,
                  "statement stopped: the engine's memory ceiling for its request was reached"};
}

// The message stays empty so that nothing is allocated. to_string supplies the text shown for an
// empty message.
SqlError SqlError::memory_exhausted() noexcept {
  return SqlError{SqlErrorKind::EngineMemoryRefused, SQLITE_NOMEM, std::string()};
}

// The low byte of an extended code is its primary code. For example, 526 (SQLITE_CANTOPEN_ISDIR) &
// 0xff gives 14. Other kinds never qualify, whatever their code.
bool SqlError::is_cannot_open() const {
  return kind == SqlErrorKind::Database && (code & 0xff) == SQLITE_CANTOPEN;
}

// PoolTimedOut adds the last cause only when one was recorded: message "disk I/O error" gives "...
// (last error: disk I/O error)". PoolClosed and RowNotFound ignore the message entirely.
std::string SqlError::to_string() const {
  switch (kind) {
    case SqlErrorKind::Database:
      return "error returned from database: (code: " + std::to_string(code) + ") " + message;
    case SqlErrorKind::PoolTimedOut:
      return "pool timed out while waiting for an open connection" +
             (message.empty() ? std::string() : " (last error: " + message + ")");
    case SqlErrorKind::PoolClosed:
      return "attempted to acquire a connection on a closed pool";
    case SqlErrorKind::RowNotFound:
      return "no rows returned by a query that expected to return at least one row";
    case SqlErrorKind::Protocol:
    case SqlErrorKind::ColumnNotFound:
    case SqlErrorKind::ColumnDecode:
    case SqlErrorKind::WorkerCrashed:
    case SqlErrorKind::WorkBudgetSpent:
      return message;
    case SqlErrorKind::EngineMemoryRefused:
      return message.empty() ? "statement stopped: the process has no memory left for it" : message;
  }
  // Reached only for a kind outside the enumerators, for example an integer cast to SqlErrorKind.
  // Without it, control would leave the function with no return value.
  return message;
}

}  // namespace zarvo::sql
