// The job thread behind each pooled connection.
#include "sql/worker.h"

#include <pthread.h>

namespace zarvo::sql {

Worker::Worker(std::string name) {
  thread_ = std::thread([this] { loop(); });
  // Linux keeps thread names to 15 bytes; the name is only a debugging aid.
  if (name.size() > 15) name.resize(15);
  pthread_setname_np(thread_.native_handle(), name.c_str());
}

Worker::~Worker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Worker::post(std::packaged_task<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void Worker::loop() {
  for (;;) {
    std::packaged_task<void()> job;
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

}  // namespace zarvo::sql
