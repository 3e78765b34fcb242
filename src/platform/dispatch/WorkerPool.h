#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/dispatch/Executor.h"

namespace halvora {

// Threads for background work that may block (network, fsync, waits on
// other services). A submitted job never waits for a thread: when none is
// idle the pool starts another one, so jobs that block on each other cannot
// starve the pool. Threads idle for `idleTimeout` exit.
class WorkerPool {
 public:
  explicit WorkerPool(Millis idleTimeout = Millis(30'000));
  // Lets queued jobs finish and joins every thread.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The process-wide pool, never destroyed.
  static WorkerPool& shared();

  void post(Work job);

  // Runs fn on a pool thread; the future carries its result or exception.
  template <class F>
  auto submit(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

  // Threads alive right now (for tests and diagnostics).
  std::size_t threadCount() const;

 private:
  void workerLoop();

  const Millis idleTimeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable exited_;
  std::deque<Work> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace halvora
