#include "platform/dispatch/WorkerPool.h"

#include <cstdio>
#include <exception>

namespace halvora {

WorkerPool::WorkerPool(Millis idleTimeout) : idleTimeout_(idleTimeout) {}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  exited_.wait(lock, [this] { return threads_ == 0; });
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool();
  return *pool;
}

void WorkerPool::post(Work job) {
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  if (jobs_.size() <= idle_) {
    wake_.notify_one();
    return;
  }
  // Every queued job has a thread waiting for it or gets a new one, so a job
  // never waits behind jobs that block. Threads are detached; the destructor
  // waits for them through exited_. Starting the thread under the lock lets
  // a failure take the job back out, leaving the pool as it was.
  try {
    std::thread([this] { workerLoop(); }).detach();
  } catch (...) {
    jobs_.pop_back();
    throw;
  }
  ++threads_;
}

std::size_t WorkerPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void WorkerPool::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      Work job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      // The log layer sits above this one; a failing job is reported on
      // stderr and the thread carries on.
      try {
        job();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "halvora: worker pool job threw: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "halvora: worker pool job threw a non-standard exception\n");
      }
      job = nullptr;  // its captures go before the lock is taken again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woken = wake_.wait_for(lock, idleTimeout_, [this] { return !jobs_.empty() || stopping_; });
    --idle_;
    if (!woken) break;
  }
  --threads_;
  // Notified under the lock: once it is released the destructor may return
  // and this thread must not touch the pool again.
  exited_.notify_all();
}

}  // namespace halvora
