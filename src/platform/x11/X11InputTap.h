#pragma once

#include <memory>
#include <string>
#include <thread>

#include "platform/input/InputTap.h"
#include "platform/x11/X11Display.h"

namespace halvora {

// Raw key, button and motion events, read from the root window on a thread
// of its own with a connection of its own. Raw events reach the root window
// even while another client grabs the keyboard or pointer.
class X11InputTap final : public InputTap {
 public:
  struct Options {
    // Master devices deliver each event once. Every device adds the slaves'
    // copies (most events then arrive twice) and the events of floating
    // slaves, which no master sees: for a listener that only asks whether
    // there was any input, not how much.
    bool everyDevice = false;
    // At most 15 characters, as Linux allows.
    std::string threadName = "Halvora.InputMo";
  };

  // Nothing when XInput 2.1 is missing or the events cannot be selected.
  static std::unique_ptr<X11InputTap> create(std::unique_ptr<X11Display> display, InputTapCallbacks callbacks,
                                             Options options);
  static std::unique_ptr<X11InputTap> create(std::unique_ptr<X11Display> display, InputTapCallbacks callbacks) {
    return create(std::move(display), std::move(callbacks), Options{});
  }

  // Wakes the thread through its eventfd and waits for it to end.
  ~X11InputTap() override;
  X11InputTap(const X11InputTap&) = delete;
  X11InputTap& operator=(const X11InputTap&) = delete;

  // XInput 2.1 or later is there (raw events delivered to the root window
  // regardless of grabs).
  static bool hasXInput21(const X11Display& display);

 private:
  X11InputTap(std::unique_ptr<X11Display> display, InputTapCallbacks callbacks, Options options, int wakeFd);
  bool selectEvents();
  void run();
  // Reads every queued event and delivers them in order; motion events get
  // the pointer position, asked for once per batch (raw events carry none).
  void drainQueued();

  std::unique_ptr<X11Display> display_;
  InputTapCallbacks callbacks_;
  const Options options_;
  int wakeFd_;
  int xiOpcode_ = 0;
  std::thread thread_;
};

}  // namespace halvora
