// SQLite connections, statements and row materialisation.
#include "sql/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "sql/regexp_function.h"

namespace zarvo::sql {

namespace {

// Processor time is read at every eighth check of work, which keeps the reading's cost small.
constexpr std::uint64_t kChecksPerCpuReading = 8;

// Pages fetched by the connection since it opened, from its cache or the file. The engine's
// counters are 32 bits wide; differences are taken modulo 2^32.
std::uint32_t pages_fetched(sqlite3* db) {
  // The counters are read without resetting them (the last argument is 0), so each call returns
  // the running totals since the open. The high-water value is not used.
  int hits = 0;
  int misses = 0;
  int unused = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_HIT, &hits, &unused, 0);
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &unused, 0);
  // Each count is converted before the addition, so the sum wraps modulo 2^32, as report()
  // expects, instead of overflowing a signed int.
  return static_cast<std::uint32_t>(hits) + static_cast<std::uint32_t>(misses);
}

}  // namespace

SqlError last_error(sqlite3* db, int code) {
  // The low byte of an extended result code is its primary code, so any extended form of
  // SQLITE_NOMEM also counts as a refused allocation.
  if ((code & 0xff) == SQLITE_NOMEM) return SqlError::engine_memory_refused(code);
  // With no handle, as when an open fails before making one, or when no message is available, the
  // generic text for the code is used.
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return SqlError::database(code, text != nullptr ? text : sqlite3_errstr(code));
}

namespace {

SqlResult<void> bind_all(sqlite3* db, sqlite3_stmt* stmt, const std::vector<Value>& binds) {
  // The statement's parameter count must equal the number of values supplied. For "?1 ?2" with
  // three values this returns "statement takes 2 parameters but 3 were bound", and nothing is
  // bound.
  const int expected = sqlite3_bind_parameter_count(stmt);
  if (static_cast<std::size_t>(expected) != binds.size()) {
    return SqlError::protocol("statement takes " + std::to_string(expected) + " parameters but " +
                              std::to_string(binds.size()) + " were bound");
  }
  for (std::size_t i = 0; i < binds.size(); ++i) {
    // SQLite numbers parameters from 1, so value i goes to index i + 1.
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const Value& v = binds[i];
    if (std::holds_alternative<Null>(v)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // SQLITE_TRANSIENT makes the engine copy the bytes, so the Query's strings need not outlive
      // the statement.
      rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<Blob>(&v)) {
      rc = sqlite3_bind_blob64(stmt, index, b->data(), b->size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return last_error(db, rc);
  }
  return {};
}

// Column `i` of the current row, text and blob bytes left in the engine's buffer.
Statement::ValueView column_view(sqlite3_stmt* stmt, int i) {
  Statement::ValueView view;
  // The storage classes 1 to 4 follow Value's alternatives. SQLITE_NULL falls to default and keeps
  // 0.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      view.storage_class = 1;
      view.integer = sqlite3_column_int64(stmt, i);
      break;
    case SQLITE_FLOAT:
      view.storage_class = 2;
      view.real = sqlite3_column_double(stmt, i);
      break;
    case SQLITE_TEXT: {
      view.storage_class = 3;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // The length is read after the text pointer, so it is the byte length of the text that was
      // returned. A null pointer leaves the view empty.
      const int len = sqlite3_column_bytes(stmt, i);
      if (text != nullptr) view.bytes = std::string_view(text, static_cast<std::size_t>(len));
      break;
    }
    case SQLITE_BLOB: {
      view.storage_class = 4;
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      const int len = sqlite3_column_bytes(stmt, i);
      if (data != nullptr) view.bytes = std::string_view(data, static_cast<std::size_t>(len));
      break;
    }
    default:
      break;
  }
  return view;
}

Value column_value(sqlite3_stmt* stmt, int i) {
  const Statement::ValueView view = column_view(stmt, i);
  // Unlike column_view, this copies text and blob bytes into values the caller owns.
  switch (view.storage_class) {
    case 1:
      return Value(view.integer);
    case 2:
      return Value(view.real);
    case 3:
      return Value(std::string(view.bytes));
    case 4: {
      const auto* data = reinterpret_cast<const std::uint8_t*>(view.bytes.data());
      return Value(Blob(data, data + view.bytes.size()));
    }
    default:
      return Value(Null{});
  }
}

}  // namespace

Statement::Statement(Connection* owner, sqlite3_stmt* stmt, std::string sql)
    : owner_(owner), stmt_(stmt), sql_(std::move(sql)) {
  // Column names are read once and shared by every Row this statement builds.
  auto names = std::make_shared<std::vector<std::string>>();
  const int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    names->emplace_back(name != nullptr ? name : "");
  }
  columns_ = std::move(names);
}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_),
      stmt_(other.stmt_),
      sql_(std::move(other.sql_)),
      columns_(std::move(other.columns_)),
      done_(other.done_) {
  // The moved-from Statement has a null handle, so its destructor returns at once. Only the new
  // owner finishes the statement and keeps it.
  other.stmt_ = nullptr;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // A statement dropped before its end has not yet balanced the start_statement made in prepare().
  // One that ran out or failed was already finished in step().
  if (!done_) owner_->finish_statement();
  // Reset ends the statement's read; its error, if any, was reported by the step that met it.
  {
    // Memory that reset frees or takes is charged to the request.
    const ChargeEngineMemoryTo charge(owner_->memory_account());
    sqlite3_reset(stmt_);
  }
  // Clearing the bindings stops the kept statement from carrying this query's values into its next
  // use.
  sqlite3_clear_bindings(stmt_);
  owner_->keep(std::move(sql_), stmt_);
}

SqlResult<bool> Statement::step() {
  // After the last row or a failure, the engine is not stepped again.
  if (done_) return false;
  // A spent request runs no further step, however little the step would do: a step's cost may
  // lie where no check sees it (one function call, one merge of the full-text index).
  if (owner_->budget_spent()) {
    done_ = true;
    owner_->finish_statement();
    return SqlError::work_budget_spent();
  }
  const ChargeEngineMemoryTo charge(owner_->memory_account());
  // Comparing this count after the step lets failure() tell a refused allocation from other
  // errors.
  const std::uint64_t refusals = engine_memory_refusals_on_this_thread();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  done_ = true;
  owner_->finish_statement();
  if (rc == SQLITE_DONE) return false;
  return owner_->failure(rc, refusals);
}

Value Statement::value(int index) const { return column_value(stmt_, index); }

Statement::ValueView Statement::value_view(int index) const { return column_view(stmt_, index); }

SqlResult<std::optional<Row>> Statement::next() {
  const auto stepped = step();
  if (!stepped) return stepped.error();
  if (!*stepped) return std::optional<Row>{};
  const int n = sqlite3_column_count(stmt_);
  std::vector<Value> values;
  values.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) values.push_back(column_value(stmt_, i));
  return std::optional<Row>(Row(columns_, std::move(values)));
}

SqlResult<std::unique_ptr<Connection>> Connection::open(const ConnectOptions& options) {
  // What opening takes (the schema, the key's derivation) is the request's memory too.
  const ChargeEngineMemoryTo charge(options.budget ? &options.budget->memory() : nullptr);
  int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(options.path.c_str(), &db, flags, nullptr);
  // A handle returned alongside a failure code is wrapped first, so the Connection's destructor
  // closes it on the error return.
  std::unique_ptr<Connection> conn(db != nullptr ? new Connection(db) : nullptr);
  if (rc != SQLITE_OK) return last_error(db, rc);
  // An OK result with no handle, or a Connection that could not be allocated, is reported as out
  // of memory.
  if (conn == nullptr) return SqlError::database(SQLITE_NOMEM, "out of memory");

  sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
  if (options.budget) {
    conn->budget_ = options.budget;
    // A setting of 0 or below becomes 1, a check at every step. This keeps the progress handler
    // installed.
    const int steps = std::max(options.budget->limits().steps_between_work_checks, 1);
    conn->steps_per_check_ = static_cast<std::uint64_t>(steps);
    sqlite3_progress_handler(db, steps, &Connection::on_work_tick, conn.get());
    conn->pages_reported_ = pages_fetched(db);
  }
  if (const int frc = register_regexp_function(db); frc != SQLITE_OK) return last_error(db, frc);
  for (const auto& [name, value] : options.pragmas) {
    // The name and value are pasted into the SQL text as they stand.
    auto applied = conn->execute_batch("PRAGMA " + name + " = " + value);
    if (!applied) return applied.error();
  }
  return conn;
}

int Connection::on_work_tick(void* connection) {
  auto* self = static_cast<Connection*>(connection);
  // With steps_between_work_checks at 1000, processor time is read every 8 ticks, that is every
  // 8000 steps.
  ++self->work_ticks_;
  // Once the request's budget is spent, the statement stays stopped, so that a nested
  // statement's stop is not retried by the statement that ran it.
  if (!self->report(self->steps_per_check_, self->work_ticks_ % kChecksPerCpuReading == 0)) {
    // stopped_ stays set until the next outermost start_statement clears it.
    self->stopped_ = true;
  }
  // A nonzero return makes the engine interrupt the running statement.
  return self->stopped_ ? 1 : 0;
}

bool Connection::report(std::uint64_t steps, bool read_time) {
  const std::uint32_t pages_now = pages_fetched(db_);
  // The unsigned difference wraps. For example, last reported 4294967290 and now 5 gives 11 pages.
  const std::uint64_t pages = static_cast<std::uint32_t>(pages_now - pages_reported_);
  pages_reported_ = pages_now;
  std::chrono::nanoseconds time{0};
  if (read_time && budget_->limits().processor_time.count() > 0) {
    const std::chrono::nanoseconds now = thread_cpu_time();
    // Another thread's clock cannot be compared with this one, so a first reading on a new thread
    // only sets the base.
    if (time_thread_ == std::this_thread::get_id()) time = now - time_reported_;
    time_reported_ = now;
    time_thread_ = std::this_thread::get_id();
  }
  // For example, 1000 steps and 3 pages cost 1000 + 3 × 160 = 1480 work units.
  return budget_->spend(steps + pages * kWorkPerPage, pages, time);
}

bool Connection::start_statement() {
  if (!budget_) return true;
  if (budget_->spent()) return false;
  // Nested starts only count. Only the outermost start clears stopped_ and may reset the time
  // base.
  if (statements_out_++ > 0) return true;
  stopped_ = false;
  if (budget_->limits().processor_time.count() > 0 && time_thread_ != std::this_thread::get_id()) {
    time_reported_ = thread_cpu_time();
    time_thread_ = std::this_thread::get_id();
  }
  return true;
}

void Connection::finish_statement() {
  if (!budget_) return;
  // Processor time is read only when the outermost statement finishes.
  report(0, --statements_out_ == 0);
}

SqlError Connection::failure(int code, std::uint64_t refusals_before) const {
  // This is checked first because an interrupt from on_work_tick reaches the caller as an engine
  // error code.
  if (stopped_) return SqlError::work_budget_spent();
  if (engine_memory_refusals_on_this_thread() != refusals_before) {
    return SqlError::engine_memory_refused(code);
  }
  return last_error(db_, code);
}

Connection::~Connection() {
  for (const auto& cached : cache_) sqlite3_finalize(cached.stmt);
  sqlite3_close_v2(db_);
}

sqlite3_stmt* Connection::take_cached(std::string_view sql) {
  const auto found = cache_index_.find(sql);
  if (found == cache_index_.end()) return nullptr;
  // The iterator is copied before the index entry goes, because that entry's key views the node's
  // text.
  const auto entry = found->second;
  sqlite3_stmt* stmt = entry->stmt;
  // A taken statement leaves both the list and the index, so at most one Statement holds it.
  cache_index_.erase(found);
  cache_.erase(entry);
  return stmt;
}

void Connection::keep(std::string sql, sqlite3_stmt* stmt) noexcept {
  if (cache_index_.contains(sql)) {
    // Two statements of one text were out at once; one copy is enough.
    sqlite3_finalize(stmt);
    return;
  }
  // A statement that finds no memory to be kept in is prepared again the next time.
  try {
    // The front is the most recently used entry.
    cache_.push_front(CachedStatement{std::move(sql), stmt});
  } catch (const std::bad_alloc&) {
    sqlite3_finalize(stmt);
    return;
  }
  try {
    // The key views the string inside the list node, not the moved-from argument.
    cache_index_.emplace(cache_.front().sql, cache_.begin());
  } catch (const std::bad_alloc&) {
    cache_.pop_front();
    sqlite3_finalize(stmt);
    return;
  }
  if (cache_.size() > kStatementCacheCapacity) {
    // The least recently used entry is dropped from the index before its node, while the key's
    // text still exists.
    cache_index_.erase(cache_.back().sql);
    sqlite3_finalize(cache_.back().stmt);
    cache_.pop_back();
  }
}

SqlResult<void> Connection::execute_batch(const std::string& sql) {
  // No Statement is made here, so this call balances its own start with a finish on every path.
  if (!start_statement()) return SqlError::work_budget_spent();
  const ChargeEngineMemoryTo charge(memory_account());
  const std::uint64_t refusals = engine_memory_refusals_on_this_thread();
  const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  finish_statement();
  if (rc != SQLITE_OK) return failure(rc, refusals);
  return {};
}

SqlResult<Statement> Connection::prepare(const Query& query) {
  // A spent request starts no further statement; one that starts is ended by its Statement.
  if (!start_statement()) return SqlError::work_budget_spent();
  const ChargeEngineMemoryTo charge(memory_account());
  const std::uint64_t refusals = engine_memory_refusals_on_this_thread();
  // A kept statement of the same text is reused. Otherwise the text is prepared with
  // SQLITE_PREPARE_PERSISTENT, as it is meant to be kept.
  sqlite3_stmt* stmt = take_cached(query.sql());
  if (stmt == nullptr) {
    const int rc = sqlite3_prepare_v3(db_, query.sql().data(), static_cast<int>(query.sql().size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // Text that is empty, or holds only comments, prepares with OK and no statement.
    if (rc != SQLITE_OK || stmt == nullptr) {
      sqlite3_finalize(stmt);
      // The start above is balanced here, since no Statement will finish it.
      finish_statement();
      if (rc != SQLITE_OK) return failure(rc, refusals);
      return SqlError::protocol("statement text holds no SQL");
    }
  }
  // From here the Statement owns the handle. Its destructor finishes, resets, clears and keeps it,
  // even when binding fails below.
  Statement statement(this, stmt, std::string(query.sql()));
  if (auto bound = bind_all(db_, stmt, query.binds()); !bound) return bound.error();
  return statement;
}

SqlResult<std::int64_t> Connection::execute(const Query& query) {
  auto stmt = prepare(query);
  if (!stmt) return stmt.error();
  // Every row is stepped through and dropped, so that the statement runs to completion.
  for (;;) {
    auto row = stmt->next();
    if (!row) return row.error();
    if (!*row) break;
  }
  // This is the change count of the most recent INSERT, UPDATE or DELETE completed on the
  // connection.
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

SqlResult<std::vector<Row>> Connection::fetch_all(const Query& query) {
  auto stmt = prepare(query);
  if (!stmt) return stmt.error();
  std::vector<Row> rows;
  for (;;) {
    auto row = stmt->next();
    if (!row) return row.error();
    if (!*row) break;
    rows.push_back(std::move(**row));
  }
  return rows;
}

SqlResult<std::optional<Row>> Connection::fetch_optional(const Query& query) {
  auto stmt = prepare(query);
  if (!stmt) return stmt.error();
  // Only the first row is read. The Statement then goes with any later rows unread, which finishes
  // and resets it.
  return stmt->next();
}

SqlResult<Row> Connection::fetch_one(const Query& query) {
  auto row = fetch_optional(query);
  if (!row) return row.error();
  if (!*row) {
    // No row gives RowNotFound with code 0 and an empty message.
    return SqlError{SqlErrorKind::RowNotFound, 0, ""};
  }
  return std::move(**row);
}

}  // namespace zarvo::sql
