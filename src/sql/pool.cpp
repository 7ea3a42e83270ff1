// Connection acquisition, the check hook retry loop, waiting, and expiry of pooled connections.
#include "sql/pool.h"

#include <algorithm>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <new>
#include <string>
#include <system_error>

namespace zarvo::sql {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace detail {

// Uses the clock from the options when one is set, so that expiry and deadlines can be driven by a
// supplied clock; otherwise it uses the steady clock.
Clock::time_point PoolState::now() const { return options.clock ? options.clock() : Clock::now(); }

// Waiters are woken oldest first. Cancelling the timer ends that acquirer's wait early; the
// acquirer ignores the error, removes itself, and goes round its loop again.
void PoolState::wake_one() {
  if (waiters.empty()) return;
  auto timer = waiters.front();
  waiters.pop_front();
  timer->cancel();
}

// A returned connection is dropped if the pool is closed or the connection has passed
// max_lifetime. Dropping it lowers size and frees a slot. Otherwise the connection goes to the
// back of the idle list, stamped for idle_timeout. Either way one waiter is woken, since it can
// now take the idle connection or open into the freed slot.
void PoolState::release(std::unique_ptr<PooledConnection> connection) {
  const auto at = now();
  if (closed || at - connection->created_at >= options.max_lifetime) {
    connection.reset();
    --size;
  } else {
    connection->idle_since = at;
    idle.push_back(std::move(connection));
  }
  wake_one();
}

}  // namespace detail

namespace {

// The acquire loop returns an error at once when check_failed is false. When it is true, the loop
// keeps the error as the last cause and retries after a pause.
struct OpenOutcome {
  std::unique_ptr<detail::PooledConnection> connection;
  std::optional<SqlError> error;
  bool check_failed = false;
};

// A new connection's place with its worker thread started, or why the thread could not start (the
// system's limit of threads or memory reached).
SqlResult<std::unique_ptr<detail::PooledConnection>> new_pooled_connection(
    const detail::PoolState& state) {
  try {
    // Building a PooledConnection starts its worker thread, so a failed thread start surfaces here
    // as std::system_error.
    return std::make_unique<detail::PooledConnection>(state.options.thread_name, state.now());
  } catch (const std::system_error& error) {
    return SqlError{SqlErrorKind::WorkerCrashed, 0,
                    std::string("failed to start a connection's thread: ") + error.what()};
  } catch (const std::bad_alloc&) {
    return SqlError::memory_exhausted();
  }
}

asio::awaitable<OpenOutcome> open_connection(std::shared_ptr<detail::PoolState> state) {
  auto made = new_pooled_connection(*state);
  // A failure to open never sets check_failed, so acquire stops trying rather than retrying.
  if (!made) co_return OpenOutcome{nullptr, made.error(), false};
  auto pooled = std::move(*made);
  // Jobs are named locals: g++ 12 mishandles temporaries with destructors inside co_await.
  auto open_job = [options = state->options.connect] { return Connection::open(options); };
  auto opened = co_await run_on_worker<SqlResult<std::unique_ptr<Connection>>>(pooled->worker,
                                                                               std::move(open_job));
  if (!opened) co_return OpenOutcome{nullptr, opened.error(), false};
  pooled->connection = std::move(*opened);
  // The check runs on the same worker thread that opened the connection. If it fails, the new
  // connection is destroyed with the outcome.
  if (state->options.check) {
    auto check_job = [connection = pooled->connection.get(), check = state->options.check] {
      return check(*connection);
    };
    auto checked = co_await run_on_worker<SqlResult<void>>(pooled->worker, std::move(check_job));
    // A spent request's check is refused, and trying again would not help it.
    if (!checked) {
      co_return OpenOutcome{nullptr, checked.error(),
                            checked.error().kind != SqlErrorKind::WorkBudgetSpent};
    }
  }
  co_return OpenOutcome{std::move(pooled), std::nullopt, false};
}

// For example, with idle_timeout at 30s, a connection idle since t=100s counts as expired from
// t=130s onwards, because the bound is inclusive.
bool expired(const detail::PooledConnection& c, const PoolOptions& options, Clock::time_point now) {
  return now - c.idle_since >= options.idle_timeout || now - c.created_at >= options.max_lifetime;
}

// The message carries the last check failure, or is empty when no check failed before the
// deadline.
SqlError timed_out(const std::optional<SqlError>& last_cause) {
  return SqlError{SqlErrorKind::PoolTimedOut, 0, last_cause ? last_cause->to_string() : ""};
}

}  // namespace

Lease::Lease(std::shared_ptr<detail::PoolState> state,
             std::unique_ptr<detail::PooledConnection> connection)
    : state_(std::move(state)), connection_(std::move(connection)) {}

// The connection is handed back only while both the state and the connection are still held.
Lease::~Lease() {
  if (state_ && connection_) state_->release(std::move(connection_));
}

asio::awaitable<SqlResult<Pool>> Pool::connect(PoolOptions options) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<detail::PoolState>(executor, std::move(options));
  // Connecting proves that one connection can be opened and checked before the pool is handed out.
  auto first = co_await acquire_from(state);
  if (!first) co_return first.error();
  co_return Pool(state);  // the first lease returns its connection to the idle list here
}

asio::awaitable<SqlResult<Lease>> Pool::acquire() const { return acquire_from(state_); }

asio::awaitable<SqlResult<Lease>> Pool::acquire_from(std::shared_ptr<detail::PoolState> state) {
  // The first pass reads the clock only with the deadline, so that a connection is tried at least
  // once before any time-out passes, however long the thread then waits to run.
  auto now = state->now();
  const auto deadline = now + state->options.acquire_timeout;
  auto pause = std::chrono::milliseconds(10);
  std::optional<SqlError> last_cause;
  // Closure is tested first. Idle connections are then drained before the deadline is tested, so a
  // live idle connection is leased even after the deadline. Each expired connection that is
  // dropped frees a slot.
  for (;; now = state->now()) {
    if (state->closed) co_return SqlError{SqlErrorKind::PoolClosed, 0, ""};
    while (!state->idle.empty()) {
      auto candidate = std::move(state->idle.front());
      state->idle.pop_front();
      if (expired(*candidate, state->options, now)) {
        candidate.reset();
        --state->size;
        continue;
      }
      co_return Lease(state, std::move(candidate));
    }
    if (now >= deadline) co_return timed_out(last_cause);

    // The slot is reserved before the open suspends, so acquirers running meanwhile cannot pass
    // max_connections.
    if (state->size < state->options.max_connections) {
      ++state->size;
      auto outcome = co_await open_connection(state);
      if (outcome.connection) co_return Lease(state, std::move(outcome.connection));
      // A failed open gives its slot back and wakes a waiter that can use it.
      --state->size;
      state->wake_one();
      if (!outcome.check_failed) co_return std::move(*outcome.error);
      last_cause = std::move(outcome.error);
      // Pauses double from 10ms (10, 20, 40, … 640) and then stay at 1000ms. Each pause is cut to
      // the time left before the deadline.
      const auto remaining = deadline - state->now();
      if (remaining <= Clock::duration::zero()) co_return timed_out(last_cause);
      asio::steady_timer timer(state->executor);
      timer.expires_after(std::min<Clock::duration>(pause, remaining));
      boost::system::error_code ignored;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      pause = std::min(pause * 2, std::chrono::milliseconds(1000));
      continue;
    }

    // Every connection is leased: wait for a return (the timer is cancelled) or the deadline.
    auto timer = std::make_shared<asio::steady_timer>(state->executor, deadline - now);
    // The timer is registered so that release or close can cancel it.
    state->waiters.push_back(timer);
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // This matters when the deadline fires: wake_one already popped a cancelled timer, but an
    // expired one would otherwise stay in the list.
    state->waiters.remove(timer);
  }
}

asio::awaitable<SqlResult<std::vector<Row>>> Pool::fetch_all(Query query) const {
  // The query is moved into the job, which receives the leased connection.
  auto job = [query = std::move(query)](Connection& c) { return c.fetch_all(query); };
  co_return co_await with_connection(std::move(job));
}

asio::awaitable<SqlResult<std::optional<Row>>> Pool::fetch_optional(Query query) const {
  auto job = [query = std::move(query)](Connection& c) { return c.fetch_optional(query); };
  co_return co_await with_connection(std::move(job));
}

asio::awaitable<SqlResult<Row>> Pool::fetch_one(Query query) const {
  auto job = [query = std::move(query)](Connection& c) { return c.fetch_one(query); };
  co_return co_await with_connection(std::move(job));
}

asio::awaitable<SqlResult<std::int64_t>> Pool::execute(Query query) const {
  auto job = [query = std::move(query)](Connection& c) { return c.execute(query); };
  co_return co_await with_connection(std::move(job));
}

// Leased connections stay counted in size until they are returned, and release then drops them
// because closed is set. Every waiter is woken, finds closed set, and returns PoolClosed.
void Pool::close() const {
  state_->closed = true;
  state_->size -= static_cast<std::uint32_t>(state_->idle.size());
  state_->idle.clear();
  while (!state_->waiters.empty()) state_->wake_one();
}

}  // namespace zarvo::sql
