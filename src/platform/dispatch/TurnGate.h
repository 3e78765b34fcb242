#pragma once

#include <condition_variable>
#include <mutex>

namespace halvora {

// One run at a time of a blocking operation (a sync pass, an upload pass).
// A caller that finds a run going chooses how to wait for its turn: not at
// all, always, only when no other caller waits already (that one will do the
// work of both), or behind everyone, once no run goes and nobody waits (a
// clean-up that must come after the runs asked for before it).
//
// The lock is held only to take and hand over the turn. Waiting is blocking:
// worker threads only, never the main thread, and never from inside a run.
class TurnGate {
 public:
  enum class Wait { never, always, unlessOneWaits, behindEveryone };

  // The turn while it lives; empty when the caller did not get it.
  class Turn {
   public:
    Turn() = default;
    explicit Turn(TurnGate* gate) : gate_(gate) {}
    Turn(Turn&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
      if (gate_) gate_->leave();
    }
    explicit operator bool() const { return gate_ != nullptr; }

   private:
    TurnGate* gate_ = nullptr;
  };

  TurnGate() = default;
  TurnGate(const TurnGate&) = delete;
  TurnGate& operator=(const TurnGate&) = delete;

  Turn enter(Wait wait);

 private:
  void leave();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  // Callers waiting for their turn, those behind everyone not counted.
  int waiting_ = 0;
};

}  // namespace halvora
