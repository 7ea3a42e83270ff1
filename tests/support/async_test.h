// Runs a coroutine to completion on a fresh single-threaded io_context, as the program does.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <utility>

namespace zarvo::testing {

template <class T>
T run_async(boost::asio::awaitable<T> task) {
  boost::asio::io_context context;
  std::optional<T> out;
  std::exception_ptr failure;
  // Awaited inside a void coroutine: co_spawn would otherwise need T to be default-constructible.
  auto store = [](boost::asio::awaitable<T> inner,
                  std::optional<T>& slot) -> boost::asio::awaitable<void> {
    slot.emplace(co_await std::move(inner));
  };
  boost::asio::co_spawn(context, store(std::move(task), out),
                        [&](std::exception_ptr e) { failure = e; });
  context.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

inline void run_async(boost::asio::awaitable<void> task) {
  boost::asio::io_context context;
  std::exception_ptr failure;
  boost::asio::co_spawn(context, std::move(task), [&](std::exception_ptr e) { failure = e; });
  context.run();
  if (failure) std::rethrow_exception(failure);
}

// An io_context that outlives several runs, for objects (such as pools) that are bound to the
// executor they were created on and used across steps of a test.
class IoRunner {
 public:
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    std::optional<T> out;
    std::exception_ptr failure;
    auto store = [](boost::asio::awaitable<T> inner,
                    std::optional<T>& slot) -> boost::asio::awaitable<void> {
      slot.emplace(co_await std::move(inner));
    };
    boost::asio::co_spawn(context_, store(std::move(task), out),
                          [&](std::exception_ptr e) { failure = e; });
    context_.restart();
    context_.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
  }

  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
};

}  // namespace zarvo::testing
