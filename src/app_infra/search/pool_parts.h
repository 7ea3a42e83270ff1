// Runs the numbered parts of one read on the connection in hand and on extra connections of the
// read pool as they open, so that a long read is shared out without depending on them: a
// connection that cannot be opened takes no part, and the others finish the work.
//
// Every connection takes the next part not yet taken until none is left. The first part to fail
// fails the whole read: no part starts after it, and the parts still running are told to stop
// through the flag each one is handed. The answer is given once every running part has ended; an
// extra connection still being opened is not waited for and, once open, finds nothing to take.
// The bookkeeping runs on the async thread; only the parts themselves run on the workers.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "sql/pool.h"

namespace zarvo::search {

// One part of a read: the connection, the part's number, and the flag that turns true when the
// part should give up because another one failed.
template <class T>
using PartJob =
    std::function<sql::SqlResult<T>(sql::Connection&, std::size_t, const std::atomic<bool>&)>;

namespace detail {

template <class T>
struct PartRun {
  PartRun(boost::asio::any_io_executor executor, std::size_t count, PartJob<T> part_job)
      : wake(executor, boost::asio::steady_timer::time_point::max()),
        outcomes(count),
        job(std::move(part_job)) {}

  boost::asio::steady_timer wake;  // cancelled whenever a part ends, to wake the waiting caller
  std::vector<std::optional<T>> outcomes;
  const PartJob<T> job;  // called from several workers at once
  std::size_t next = 0;  // the first part not yet taken
  std::size_t running = 0;
  std::optional<sql::SqlError> failure;
  std::atomic<bool> stop{false};
};

// Takes parts one after another on `lease` until none is left or a part has failed.
template <class T>
boost::asio::awaitable<void> take_parts(std::shared_ptr<PartRun<T>> run, sql::Lease& lease) {
  while (!run->failure && run->next < run->outcomes.size()) {
    const std::size_t part = run->next++;
    ++run->running;
    auto task = [run, part](sql::Connection& c) { return run->job(c, part, run->stop); };
    auto outcome = co_await lease.run(std::move(task));
    --run->running;
    if (outcome) {
      run->outcomes[part] = std::move(*outcome);
    } else if (!run->failure) {
      run->failure = std::move(outcome).error();
      run->stop = true;
    }
    run->wake.cancel();
  }
}

template <class T>
boost::asio::awaitable<void> take_parts_on_extra(std::shared_ptr<PartRun<T>> run, sql::Pool pool) {
  if (run->failure || run->next == run->outcomes.size()) co_return;
  auto lease = co_await pool.acquire();
  if (!lease) co_return;  // the connections that did open take its share
  co_await take_parts(run, *lease);
}

}  // namespace detail

// Runs parts 0 to count - 1 on `in_hand` and on up to `extra` more connections of `pool`. The
// outcomes come back in part order; the connection in hand goes back to the pool at the end.
template <class T>
boost::asio::awaitable<sql::SqlResult<std::vector<T>>> run_parts(sql::Pool pool, sql::Lease in_hand,
                                                                 std::size_t count,
                                                                 std::uint32_t extra,
                                                                 PartJob<T> job) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  auto run = std::make_shared<detail::PartRun<T>>(executor, count, std::move(job));
  for (std::uint32_t i = 0; i < extra && i + 1 < count; ++i) {
    auto task = detail::take_parts_on_extra(run, pool);
    asio::co_spawn(executor, std::move(task), asio::detached);
  }
  co_await detail::take_parts(run, in_hand);
  while (run->running > 0) {
    boost::system::error_code ignored;
    co_await run->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  if (run->failure) co_return *run->failure;
  std::vector<T> outcomes;
  outcomes.reserve(count);
  for (auto& outcome : run->outcomes) outcomes.push_back(std::move(*outcome));
  co_return outcomes;
}

}  // namespace zarvo::search
