// The CPU worker pool every AppInfra holds: one thread per available processor, named
// "app-infra-cpu-<index>". Its workers start at once and wait for work.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_infra/app_infra_error.h"

namespace zarvo {

class JobRuntime {
 public:
  // A pool of `thread_count` workers (1 when 0). A thread that cannot be started is
  // AppInfraError::WorkerPool.
  static AppResult<JobRuntime> create(std::size_t thread_count);

  std::size_t thread_count() const { return thread_count_; }
  // The workers' full names; Linux keeps only 15 bytes of a thread's name, so the OS sees a
  // truncated copy when the index has more than one digit.
  const std::vector<std::string>& thread_names() const;
  // Runs `job` on one of the workers. Called from one thread at a time.
  void post(std::function<void()> job) const;

 private:
  class Pool;
  JobRuntime(std::shared_ptr<Pool> pool, std::size_t thread_count)
      : pool_(std::move(pool)), thread_count_(thread_count) {}

  std::shared_ptr<Pool> pool_;
  std::size_t thread_count_;
};

// The number of processors available to the process, or 1 when it cannot be told.
std::size_t available_parallelism();

}  // namespace zarvo
