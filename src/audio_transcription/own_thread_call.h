// Runs one blocking call on a thread of its own and resumes the awaiting coroutine on its own
// executor with the result, so that a long wait never holds up the async thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace zarvo::transcription {

// `call()` returns R. When the call throws, or no thread can be started for it, the result is
// `on_failure(message)` instead. The thread is detached: it shares only the call's own state,
// and a work guard keeps the executor's context running until the result is delivered.
template <class R, class Call, class OnFailure>
boost::asio::awaitable<R> call_on_own_thread(Call call, OnFailure on_failure) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      [executor](auto handler, Call job, OnFailure fail) {
        using Handler = decltype(handler);
        // The guard comes first so that it is released last: the context may end as soon as
        // it is, and by then nothing else of the call is left to destroy.
        struct State {
          asio::executor_work_guard<asio::any_io_executor> guard;
          Handler handler;
          Call job;
          OnFailure fail;
        };
        auto state = std::make_shared<State>(State{
            asio::make_work_guard(executor), std::move(handler), std::move(job), std::move(fail)});
        const auto deliver = [](const std::shared_ptr<State>& shared, R result) {
          auto target = shared->guard.get_executor();
          asio::post(target, [shared, result = std::move(result)]() mutable {
            std::move(shared->handler)(std::move(result));
          });
        };
        try {
          std::thread([state, deliver] {
            R result = [&]() -> R {
              try {
                return state->job();
              } catch (const std::exception& error) {
                return state->fail(std::string(error.what()));
              }
            }();
            deliver(state, std::move(result));
          }).detach();
        } catch (const std::system_error& error) {
          deliver(state, state->fail(std::string(error.what())));
        }
      },
      asio::use_awaitable, std::move(call), std::move(on_failure));
}

}  // namespace zarvo::transcription
