// A thread that runs posted jobs one after another, in order. Each pooled connection owns one, so
// statements never run on the async thread.
//
// A round trip to a worker (run_on_worker) never loses its answer for want of memory. Everything
// it needs is made before its coroutine waits, where running out of memory is an exception of the
// coroutine like any other: the job is a node of the round trip's own, linked into the worker's
// queue, and the answer goes back to the async thread through memory the round trip holds. A job
// that cannot get memory answers with a memory error. (An exception thrown while an asynchronous
// operation starts, or while a worker hands an answer back, would end the process, or drop the
// waiting coroutine unresumed and with it the call that awaits it.)
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "sql/sql_error.h"

namespace zarvo::sql {

class Worker {
 public:
  // A job, run once on the worker's thread. Whoever posts it keeps it alive until it has run.
  class Job {
   public:
    virtual void run() noexcept = 0;

   protected:
    Job() = default;
    ~Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

   private:
    friend class Worker;
    Job* next_ = nullptr;
  };

  explicit Worker(std::string name);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // Runs the jobs already posted, then joins the thread.
  ~Worker();

  // Queues `job` after those posted before it; takes no memory.
  void post(Job& job) noexcept;

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  Job* first_ = nullptr;
  Job* last_ = nullptr;
  bool stopping_ = false;
  std::thread thread_;
};

namespace detail {

// Serves one allocation out of memory that a round trip holds, and any other from the heap.
template <class T>
struct RoundTripAllocator {
  using value_type = T;

  RoundTripAllocator(void* memory, std::size_t size) noexcept : memory(memory), size(size) {}
  template <class U>
  RoundTripAllocator(const RoundTripAllocator<U>& other) noexcept  // NOLINT: implicit, to rebind
      : memory(other.memory), size(other.size) {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) <= size) return static_cast<T*>(memory);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept {
    if (p != memory) ::operator delete(p);
  }
  template <class U>
  bool operator==(const RoundTripAllocator<U>& other) const noexcept {
    return memory == other.memory;
  }

  void* memory;
  std::size_t size;
};

// A job's round trip from the async thread to a worker and back, kept in the frame of the
// coroutine that waits for it. The worker runs the job, keeps its answer here and queues the
// answer's delivery on the async thread, in memory held here; from then on only the async thread
// touches the round trip, which ends with the waiting coroutine's frame once the answer is in.
template <class R, class F, class Handler>
class RoundTrip final : public Worker::Job {
 public:
  RoundTrip(F job, const boost::asio::any_io_executor& executor)
      : job_(std::move(job)),
        executor_(boost::asio::prefer(executor, boost::asio::execution::outstanding_work.tracked)) {
    if (const auto* runtime = executor.target<boost::asio::io_context::executor_type>()) {
      runtime_.emplace(*runtime);
    }
  }

  // On the async thread, once the coroutine waits: nothing here can fail.
  void start(Handler handler, Worker& worker) noexcept {
    handler_.emplace(std::move(handler));
    worker.post(*this);
  }

  void run() noexcept override {
    answer_.emplace(answer());
    // The round trip's work moves onto this thread's stack, taking no memory, and is given back
    // only once this thread has left the runtime's code: the runtime signals its thread after it
    // has queued the delivery, which by then may have ended the round trip, and a runtime left
    // with no work could end and be destroyed while it is still being signalled.
    static_assert(std::is_nothrow_move_constructible_v<boost::asio::any_io_executor>);
    const boost::asio::any_io_executor work = std::move(executor_);
    if (!runtime_) {
      // A runtime that is not an io_context's posts through memory of its own, and not finding
      // it ends the process. The program's runtime is an io_context's.
      boost::asio::post(work, Deliver(this));
      return;
    }
    namespace execution = boost::asio::execution;
    const auto delivering = boost::asio::require(
        *runtime_, execution::blocking.never,
        execution::allocator(RoundTripAllocator<void>(delivery_, sizeof delivery_)));
    static_assert(sizeof(boost::asio::detail::executor_op<Deliver, RoundTripAllocator<void>,
                                                          boost::asio::detail::operation>) <=
                      sizeof delivery_,
                  "the runtime's record of a delivery fits in the round trip's memory");
    delivering.execute(Deliver(this));
  }

 private:
  // Hands the answer to the waiting coroutine. A delivery that the runtime drops unrun (as when it
  // is destroyed) drops the waiting coroutine, as the runtime drops any handler it never runs.
  class Deliver {
   public:
    explicit Deliver(RoundTrip* trip) noexcept : trip_(trip) {}
    Deliver(Deliver&& other) noexcept : trip_(std::exchange(other.trip_, nullptr)) {}
    Deliver& operator=(Deliver&&) = delete;
    ~Deliver() {
      if (trip_ == nullptr) return;
      // The handler owns the coroutine's frame, which holds the round trip: it is moved out first.
      Handler dropped = std::move(*trip_->handler_);
    }

    void operator()() {
      RoundTrip* trip = std::exchange(trip_, nullptr);
      R answer = std::move(*trip->answer_);
      Handler handler = std::move(*trip->handler_);
      std::move(handler)(std::move(answer));  // resumes the coroutine, which ends the round trip
    }

   private:
    RoundTrip* trip_;
  };

  // The job's answer; a failure that escapes it is an error value, made without memory when memory
  // is what failed.
  R answer() noexcept {
    try {
      return job_();
    } catch (const std::bad_alloc&) {
      return SqlError::memory_exhausted();
    } catch (const std::exception& e) {
      try {
        return SqlError{SqlErrorKind::WorkerCrashed, 0, e.what()};
      } catch (...) {
        return SqlError::memory_exhausted();
      }
    } catch (...) {
      try {
        return SqlError{SqlErrorKind::WorkerCrashed, 0, "unknown failure in SQL worker"};
      } catch (...) {
        return SqlError::memory_exhausted();
      }
    }
  }

  F job_;
  // Counts as work of the runtime until the worker has queued the delivery, so that the runtime
  // waits for the round trip; the queued delivery counts from then on.
  boost::asio::any_io_executor executor_;
  std::optional<boost::asio::io_context::executor_type> runtime_;
  std::optional<Handler> handler_;
  std::optional<R> answer_;
  // Room for the runtime's record of the delivery: its queue link, a pointer and the allocator.
  alignas(std::max_align_t) unsigned char delivery_[96];
};

}  // namespace detail

// Runs `fn` on `worker` and resumes the calling coroutine on its own executor with the result.
// R is a result type constructible from SqlError: an exception escaping `fn` becomes an error
// value instead of leaving the coroutine waiting forever.
template <class R, class F>
boost::asio::awaitable<R> run_on_worker(Worker& worker, F fn) {
  namespace asio = boost::asio;
  using Handler = typename asio::async_result<asio::use_awaitable_t<>, void(R)>::handler_type;
  detail::RoundTrip<R, F, Handler> trip(std::move(fn), co_await asio::this_coro::executor);
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
      [&worker, &trip](Handler handler) { trip.start(std::move(handler), worker); },
      asio::use_awaitable);
}

}  // namespace zarvo::sql
