// One SQLite connection. It is used by one thread at a time (the pool gives each connection a
// worker thread of its own), so it is opened without a per-connection mutex.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sql/query.h"
#include "sql/request_budget.h"
#include "sql/row.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarvo::sql {

struct ConnectOptions {
  std::string path;
  bool create_if_missing = false;
  std::chrono::milliseconds busy_timeout{5000};
  // Applied in order as "PRAGMA <name> = <value>" right after the open. The values are fixed
  // text or, for the key, a quoted literal; they are never logged.
  std::vector<std::pair<std::string, std::string>> pragmas;
  // The budget of the request the connection serves, shared with the request's other
  // connections; absent leaves statements unbounded. Each statement's work (in work units, below),
  // processor time and engine memory count toward it, those of the statements that the engine
  // runs for a statement included (the full-text index reads its pages through them). A statement
  // stops with WorkBudgetSpent once the request's work or time is spent, and with
  // EngineMemoryRefused when the request's memory ceiling refuses an allocation.
  std::shared_ptr<RequestBudget> budget;
};

// Work: one unit per step of the engine's virtual machine, and kWorkPerPage units
// per database page it fetches, from the cache or the file. Pages count because the full-text
// index does much of its work (reading and decoding its lists of documents) inside single steps,
// where only the pages it fetches show it; a page costs about as much time as 160 steps. Work is
// checked when the engine calls the progress handler, every steps_between_work_checks steps.
inline constexpr std::uint64_t kWorkPerPage = 160;

class Connection;

// A prepared statement stepped one row at a time. When it goes, it is reset (ending any read it
// holds open) and kept by its connection for the next statement of the same text.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // The next row, or nullopt after the last.
  SqlResult<std::optional<Row>> next();

  // Steps to the next row without building a Row: true on a row, false after the last. The
  // current row's values are then read with value(); for long statements whose rows are only
  // looked at once, this saves materialising every row.
  SqlResult<bool> step();
  // The value of column `index` of the current row (text and blobs are copied).
  Value value(int index) const;
  // The same without a copy: text and blob bytes stay the engine's, valid until the next step.
  struct ValueView {
    std::size_t storage_class = 0;  // as Value's alternatives: NULL, INTEGER, REAL, TEXT, BLOB
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes;
  };
  ValueView value_view(int index) const;
  const std::vector<std::string>& column_names() const { return *columns_; }

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt, std::string sql);

  Connection* owner_;
  sqlite3_stmt* stmt_;
  std::string sql_;
  std::shared_ptr<const std::vector<std::string>> columns_;
  bool done_ = false;
};

class Connection {
 public:
  // Opens the file read-write with URI names, no mutex and a private cache (plus the create flag
  // when asked), sets the busy timeout, registers regexp(), then applies the PRAGMAs in order.
  static SqlResult<std::unique_ptr<Connection>> open(const ConnectOptions& options);

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs SQL text that takes no parameters, discarding any rows.
  SqlResult<void> execute_batch(const std::string& sql);
  // Runs a statement to completion and returns the number of rows it changed.
  SqlResult<std::int64_t> execute(const Query& query);
  SqlResult<std::vector<Row>> fetch_all(const Query& query);
  SqlResult<std::optional<Row>> fetch_optional(const Query& query);
  // Exactly one row expected: none is a RowNotFound error.
  SqlResult<Row> fetch_one(const Query& query);
  SqlResult<Statement> prepare(const Query& query);

  sqlite3* handle() const { return db_; }

  // Prepared statements kept for reuse, the most recently used first.
  static constexpr std::size_t kStatementCacheCapacity = 100;
  std::size_t cached_statements() const { return cache_.size(); }

 private:
  friend class Statement;
  struct CachedStatement {
    std::string sql;
    sqlite3_stmt* stmt;
  };

  explicit Connection(sqlite3* db) : db_(db) {}
  // Reports one tick of the running statement to the request's budget; nonzero stops the
  // statement once the request's budget is spent.
  static int on_work_tick(void* connection);
  // Reports what the connection did since its last report: its pages, and its thread's processor
  // time when `read_time` or at every eighth tick. False once the request's budget is spent.
  bool report(std::uint64_t steps, bool read_time);
  // Before a statement enters the engine; false, starting nothing, once the request's budget is
  // spent. Every start is matched by one finish_statement, however statements nest.
  bool start_statement();
  // After a statement leaves the engine for good: reports what the connection did since its last
  // report, the processor time when no statement of the connection is left out.
  void finish_statement();
  bool budget_spent() const { return budget_ && budget_->spent(); }
  // The error of a failed engine call: WorkBudgetSpent when the request's budget ran out (the
  // engine then reports an interruption, or a nested statement's failure), EngineMemoryRefused
  // when the request's memory ceiling refused an allocation on this thread during the call
  // (`refusals_before` is engine_memory_refusals_on_this_thread() as it entered), else
  // last_error.
  SqlError failure(int code, std::uint64_t refusals_before) const;
  MemoryAccount* memory_account() const { return budget_ ? &budget_->memory() : nullptr; }
  // A kept statement of this text, taken out of the cache, or nullptr.
  sqlite3_stmt* take_cached(std::string_view sql);
  // Keeps a statement that was reset; the least recently used one goes when the cache is full.
  void keep(std::string sql, sqlite3_stmt* stmt) noexcept;

  // The counting below belongs to the connection, not to a statement: a statement run inside
  // another's row loop reports what the connection did up to its end, and the outer one goes on
  // from there, so that every page and tick is reported once, whichever statement it fell in.
  sqlite3* db_;
  std::shared_ptr<RequestBudget> budget_;  // absent: unbounded
  std::uint64_t steps_per_check_ = 0;
  std::uint64_t work_ticks_ = 0;               // checks of the connection's statements
  std::uint32_t pages_reported_ = 0;           // the connection's page fetches when last reported
  std::chrono::nanoseconds time_reported_{0};  // time_thread_'s processor time when last read
  // The thread whose processor time was last read: the worker that runs the connection's
  // statements. Its time between two statements is its work for the request too, so the time is
  // read afresh at a statement's start only when another thread runs it.
  std::thread::id time_thread_;
  int statements_out_ = 0;  // started and not finished: more than one while statements nest
  bool stopped_ = false;    // a check found the budget spent since the outermost start
  std::list<CachedStatement> cache_;
  // Views the texts held by the list's nodes, which never move.
  std::unordered_map<std::string_view, std::list<CachedStatement>::iterator> cache_index_;
};

// The engine's last error on `db` as an SqlError; a refused allocation is EngineMemoryRefused.
SqlError last_error(sqlite3* db, int code);

}  // namespace zarvo::sql
