// A fixed-size pool of named worker threads.
#include "app_infra/job_runtime.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>

namespace zarvo {

class JobRuntime::Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void start(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      names_.push_back("app-infra-cpu-" + std::to_string(i));
      threads_.emplace_back([this] { run(); });
      pthread_setname_np(threads_.back().native_handle(), names_.back().substr(0, 15).c_str());
    }
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

  const std::vector<std::string>& names() const { return names_; }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::string> names_;
  std::vector<std::thread> threads_;
};

AppResult<JobRuntime> JobRuntime::create(std::size_t thread_count) {
  const std::size_t count = thread_count == 0 ? 1 : thread_count;
  auto pool = std::make_shared<Pool>();
  try {
    pool->start(count);
  } catch (const std::system_error& e) {
    return AppInfraError::WorkerPool(e.what());  // the pool's destructor joins what started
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
