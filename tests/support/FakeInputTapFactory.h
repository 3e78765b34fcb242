#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/input/InputTap.h"
#include "platform/time/Clock.h"

namespace halvora::test {

// Makes scripted taps: the test decides whether creation succeeds, then
// delivers events (or the loss of the display) through the newest tap.
// Records the uptime of every creation attempt.
class FakeInputTapFactory final : public InputTapFactory {
 public:
  explicit FakeInputTapFactory(const Clock& clock) : clock_(clock) {}

  std::unique_ptr<InputTap> create(InputTapCallbacks callbacks) override {
    std::lock_guard lock(mutex_);
    attempts_.push_back(clock_.uptime());
    if (failing) return nullptr;
    auto state = std::make_shared<State>();
    state->callbacks = std::move(callbacks);
    newest_ = state;
    return std::make_unique<Tap>(state, live_);
  }
  bool hasPermission() override {
    ++preflights;
    return permission.load();
  }

  // Through the newest tap, as its thread would; nothing once it is gone.
  // True when the event reached the tap's handler.
  bool deliver(const InputEvent& event) {
    auto state = newestLive();
    if (state) state->callbacks.onEvent(event);
    return state != nullptr;
  }
  void loseDisplay() {
    if (auto state = newestLive()) state->callbacks.onLost();
  }

  std::vector<Nanos> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  // Taps made and not yet destroyed.
  int liveTaps() const { return live_->load(); }

  std::atomic<bool> failing{false};
  std::atomic<bool> permission{true};
  std::atomic<int> preflights{0};

 private:
  struct State {
    InputTapCallbacks callbacks;
    std::atomic<bool> destroyed{false};
  };
  class Tap final : public InputTap {
   public:
    Tap(std::shared_ptr<State> state, std::shared_ptr<std::atomic<int>> live)
        : state_(std::move(state)), live_(std::move(live)) {
      ++*live_;
    }
    ~Tap() override {
      state_->destroyed = true;
      --*live_;
    }

   private:
    std::shared_ptr<State> state_;
    std::shared_ptr<std::atomic<int>> live_;
  };

  std::shared_ptr<State> newestLive() {
    std::lock_guard lock(mutex_);
    return newest_ && !newest_->destroyed ? newest_ : nullptr;
  }

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::vector<Nanos> attempts_;
  std::shared_ptr<State> newest_;
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace halvora::test
