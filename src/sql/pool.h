// An async pool of SQLite connections. Every connection has its own worker thread; the pool's
// bookkeeping runs only on the async thread that created it, so it needs no lock.
//
// A new connection is opened, then checked by the check hook before its first use. An error while
// opening (the file, a PRAGMA) is returned at once; a failing check discards the connection and
// the pool tries again after growing pauses until the acquire time-out has passed, then fails
// with PoolTimedOut carrying the last cause. A check refused because the request's budget is
// spent is returned at once too.
//
// An acquire tries a connection at least once before its time-out can pass, however late its
// thread gets to run. The time-out and the connections' ages are read from the options' clock,
// the steady clock unless a test gives one of its own.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "sql/connection.h"
#include "sql/worker.h"

namespace zarvo::sql {

struct PoolOptions {
  ConnectOptions connect;
  std::uint32_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  // Runs on every newly opened connection, on its worker thread, before its first use.
  std::function<SqlResult<void>(Connection&)> check;
  // Name given to the connections' worker threads.
  std::string thread_name = "sql-conn";
  // The time the pool's deadlines and ages are measured on; empty: std::chrono::steady_clock.
  // Called on the async thread only.
  std::function<std::chrono::steady_clock::time_point()> clock;
};

namespace detail {

struct PooledConnection {
  PooledConnection(const std::string& thread_name, std::chrono::steady_clock::time_point now)
      : worker(thread_name), created_at(now), idle_since(now) {}
  // Declared before the worker: the worker is joined first, then the connection closed.
  std::unique_ptr<Connection> connection;
  Worker worker;
  std::chrono::steady_clock::time_point created_at;
  std::chrono::steady_clock::time_point idle_since;
};

struct PoolState {
  PoolState(boost::asio::any_io_executor pool_executor, PoolOptions pool_options)
      : executor(std::move(pool_executor)), options(std::move(pool_options)) {}

  void release(std::unique_ptr<PooledConnection> connection);
  void wake_one();
  // The time now on the options' clock.
  std::chrono::steady_clock::time_point now() const;

  boost::asio::any_io_executor executor;
  PoolOptions options;
  std::deque<std::unique_ptr<PooledConnection>> idle;
  std::uint32_t size = 0;  // open connections, idle or leased, plus those being opened
  std::list<std::shared_ptr<boost::asio::steady_timer>> waiters;
  bool closed = false;
};

}  // namespace detail

// A connection taken from the pool; it goes back when the lease is destroyed.
class Lease {
 public:
  Lease(std::shared_ptr<detail::PoolState> state,
        std::unique_ptr<detail::PooledConnection> connection);
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();

  // Runs fn(Connection&) on the connection's worker thread.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> run(F fn) {
    using R = std::invoke_result_t<F&, Connection&>;
    Connection* connection = connection_->connection.get();
    auto job = [connection, fn = std::move(fn)]() mutable { return fn(*connection); };
    co_return co_await run_on_worker<R>(connection_->worker, std::move(job));
  }

 private:
  std::shared_ptr<detail::PoolState> state_;
  std::unique_ptr<detail::PooledConnection> connection_;
};

class Pool {
 public:
  // Creates the pool on the calling coroutine's executor and opens its first connection.
  static boost::asio::awaitable<SqlResult<Pool>> connect(PoolOptions options);

  boost::asio::awaitable<SqlResult<Lease>> acquire() const;

  // Acquires a connection, runs fn(Connection&) on its worker and returns the connection.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&, Connection&>> with_connection(F fn) const {
    using R = std::invoke_result_t<F&, Connection&>;
    auto state = state_;  // keeps the pool alive across the suspensions below
    auto lease = co_await acquire_from(state);
    if (!lease) co_return R(lease.error());
    co_return co_await lease->run(std::move(fn));
  }

  boost::asio::awaitable<SqlResult<std::vector<Row>>> fetch_all(Query query) const;
  boost::asio::awaitable<SqlResult<std::optional<Row>>> fetch_optional(Query query) const;
  boost::asio::awaitable<SqlResult<Row>> fetch_one(Query query) const;
  boost::asio::awaitable<SqlResult<std::int64_t>> execute(Query query) const;

  // Connections open now (idle or leased), and those idle.
  std::uint32_t size() const { return state_->size; }
  std::size_t num_idle() const { return state_->idle.size(); }
  const PoolOptions& options() const { return state_->options; }
  // Closes idle connections and refuses further acquires; leased connections close on return.
  void close() const;

 private:
  explicit Pool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
  static boost::asio::awaitable<SqlResult<Lease>> acquire_from(
      std::shared_ptr<detail::PoolState> state);

  std::shared_ptr<detail::PoolState> state_;
};

}  // namespace zarvo::sql
