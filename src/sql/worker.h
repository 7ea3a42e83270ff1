// A thread that runs posted jobs one after another, in order. Each pooled connection owns one, so
// statements never run on the async thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "sql/sql_error.h"

namespace zarvo::sql {

class Worker {
 public:
  explicit Worker(std::string name);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Runs the jobs already posted, then joins the thread.
  ~Worker();

  void post(std::packaged_task<void()> job);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// Runs `fn` on `worker` and resumes the calling coroutine on its own executor with the result.
// R is a result type constructible from SqlError: an exception escaping `fn` becomes an error
// value instead of leaving the coroutine waiting forever.
template <class R, class F>
boost::asio::awaitable<R> run_on_worker(Worker& worker, F fn) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      [&worker, executor](auto handler, F job) {
        auto guard = asio::make_work_guard(executor);
        worker.post(std::packaged_task<void()>([handler = std::move(handler), job = std::move(job),
                                                guard = std::move(guard)]() mutable {
          R result = [&]() -> R {
            try {
              return job();
            } catch (const std::exception& e) {
              return SqlError{SqlErrorKind::WorkerCrashed, 0, e.what()};
            } catch (...) {
              return SqlError{SqlErrorKind::WorkerCrashed, 0, "unknown failure in SQL worker"};
            }
          }();
          auto ex = guard.get_executor();
          asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        }));
      },
      asio::use_awaitable, std::move(fn));
}

}  // namespace zarvo::sql
