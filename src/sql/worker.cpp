// The job thread behind each pooled connection.
#include "sql/worker.h"

#include <pthread.h>

#include "sql/thread_cache.h"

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

void Worker::post(Job& job) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job.next_ = nullptr;
    (last_ != nullptr ? last_->next_ : first_) = &job;
    last_ = &job;
  }
  wake_.notify_one();
}

void Worker::loop() {
  const ThreadCache cache;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || first_ != nullptr; });
      if (first_ == nullptr) return;
      job = first_;
      first_ = job->next_;
      if (first_ == nullptr) last_ = nullptr;
    }
    job->run();
  }
}

}  // namespace zarvo::sql
