#pragma once

#include <functional>
#include <memory>

namespace halvora {

// What an input event means to the counters.
enum class InputEventKind {
  keyPress,      // a key went down
  deliberate,    // a mouse button went down, or one scroll step
  pointerMove,   // the pointer moved; the event carries its position
  deliveryOnly,  // releases and the like: proof that the tap is alive, no input
};

struct InputEvent {
  InputEventKind kind = InputEventKind::deliveryOnly;
  double x = 0;  // pointer position in screen pixels, for pointerMove only
  double y = 0;
};

// A live, listen-only view of the session's keyboard and mouse. Events arrive
// on a thread of the tap's own; destroying the tap stops the delivery and
// waits for that thread to end.
class InputTap {
 public:
  virtual ~InputTap() = default;
};

struct InputTapCallbacks {
  // Every event, on the tap's thread.
  std::function<void(const InputEvent&)> onEvent;
  // Once, on the tap's thread, when the tap can deliver no more (the display
  // went away); the thread ends after it returns.
  std::function<void()> onLost;
};

// Makes taps. Implemented over XInput2; tests script it.
class InputTapFactory {
 public:
  virtual ~InputTapFactory() = default;

  // A new tap, or nothing when the session's input cannot be observed.
  virtual std::unique_ptr<InputTap> create(InputTapCallbacks callbacks) = 0;
  // Whether a tap could be made now, without making one.
  virtual bool hasPermission() = 0;
};

}  // namespace halvora
