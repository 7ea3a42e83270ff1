// A fixed set of named worker threads.
#include "app_infra/job_runtime.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>

#include "sql/worker.h"

namespace zarvo {

namespace {

// A posted function, which the worker runs once and then deletes.
class FunctionJob final : public sql::Worker::Job {
 public:
  explicit FunctionJob(std::function<void()> function) : function_(std::move(function)) {}

  void run() noexcept override {
    try {
      function_();
    } catch (...) {
      // As with any job of this pool, nobody waits for its outcome.
    }
    delete this;
  }

 private:
  std::function<void()> function_;
};

}  // namespace

// One worker thread per slot; jobs go to the workers in turn.
class JobRuntime::Pool {
 public:
  void start(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      names_.push_back("app-infra-cpu-" + std::to_string(i));
      workers_.push_back(std::make_unique<sql::Worker>(names_.back()));
    }
  }

  void post(std::function<void()> job) {
    const std::size_t slot = next_++ % workers_.size();
    workers_[slot]->post(*new FunctionJob(std::move(job)));
  }

  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<sql::Worker>> workers_;
  std::size_t next_ = 0;
};

AppResult<JobRuntime> JobRuntime::create(std::size_t thread_count) {
  const std::size_t count = thread_count == 0 ? 1 : thread_count;
  auto pool = std::make_shared<Pool>();
  try {
    pool->start(count);
  } catch (const std::system_error& e) {
    return AppInfraError::WorkerPool(e.what());  // the workers that started are joined
  }
  return JobRuntime(std::move(pool), count);
}

const std::vector<std::string>& JobRuntime::thread_names() const { return pool_->names(); }

void JobRuntime::post(std::function<void()> job) const { pool_->post(std::move(job)); }

std::size_t available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : hw;
}

}  // namespace zarvo
