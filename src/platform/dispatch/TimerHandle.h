#pragma once

#include <atomic>
#include <memory>

namespace halvora {

// Handle of a delayed or repeating piece of work. Copies share one timer.
// After cancel() returns no new run of the work starts; a run already in
// progress on another thread is not interrupted.
class TimerHandle {
 public:
  // The flag executors check before every run.
  struct State {
    std::atomic<bool> cancelled{false};
  };

  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void cancel() const {
    if (state_) state_->cancelled.store(true);
  }
  bool isCancelled() const { return state_ && state_->cancelled.load(); }
  // True when this handle refers to a timer at all.
  explicit operator bool() const { return state_ != nullptr; }

  static TimerHandle make() { return TimerHandle(std::make_shared<State>()); }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace halvora
