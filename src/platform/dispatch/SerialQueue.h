#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Executor.h"

namespace halvora {

// A serial queue with its own thread: work runs one item at a time in the
// order it was queued (delayed work at its deadline, on the steady clock).
// The thread carries the label, cut to the 15 characters Linux allows.
class SerialQueue final : public Executor {
 public:
  explicit SerialQueue(std::string label);
  // Runs the work already queued for now, drops pending delayed work and
  // repeating timers, then joins the thread. Called from the queue's own
  // thread it detaches instead: the queued work then runs on the detached
  // thread once the current item returns. Work queued after destruction
  // began is dropped.
  ~SerialQueue() override;

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  void async(Work work) override;
  TimerHandle asyncAfter(Millis delay, Work work) override;
  TimerHandle repeating(Millis initialDelay, Millis interval, Work work) override;
  bool isCurrent() const override;

  // Runs work on the queue and waits for it; an exception it throws reaches
  // the caller. Called from the queue itself it runs inline. Meant for
  // shutdown paths and tests, never the main thread's hot paths.
  void sync(const Work& work);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Delayed {
    TimePoint deadline;
    std::uint64_t sequence;  // keeps equal deadlines in FIFO order
    std::shared_ptr<Work> work;  // shared so a repeating timer keeps one callable
    TimerHandle handle;
    Millis interval;  // zero for one-shot work
  };
  // Lives on the queue thread's stack. A destructor running on that thread
  // hands the remaining work over here, since the object is gone once the
  // current item returns.
  struct Orphaned {
    bool destroyed = false;
    std::deque<Work> leftover;
  };

  void run();
  void pushDelayed(Delayed item);
  // Moves delayed work due by `now` to the back of ready_, earliest first.
  void moveDueToReady(TimePoint now);

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> ready_;
  std::vector<Delayed> delayed_;  // min-heap on (deadline, sequence)
  std::uint64_t nextSequence_ = 0;
  bool stopping_ = false;
  Orphaned* orphaned_ = nullptr;  // set by the queue thread, read only there
  std::thread thread_;
};

}  // namespace halvora
