#pragma once

#include <memory>
#include <thread>

#include "platform/input/InputTap.h"
#include "platform/x11/X11Display.h"

namespace halvora {

// Raw key, button and motion events of the master devices, read from the
// root window on a thread named "Halvora.InputMonitor" with a connection of
// its own. Raw events reach the root window even while another client grabs
// the keyboard or pointer. Master devices only: selecting all devices
// delivers every event twice (once from the slave device).
class X11InputTap final : public InputTap {
 public:
  // Nothing when XInput 2.1 is missing or the events cannot be selected.
  static std::unique_ptr<X11InputTap> create(std::unique_ptr<X11Display> display, InputTapCallbacks callbacks);

  // Wakes the thread through its eventfd and waits for it to end.
  ~X11InputTap() override;
  X11InputTap(const X11InputTap&) = delete;
  X11InputTap& operator=(const X11InputTap&) = delete;

  // XInput 2.1 or later is there (raw events delivered to the root window
  // regardless of grabs).
  static bool hasXInput21(const X11Display& display);

 private:
  X11InputTap(std::unique_ptr<X11Display> display, InputTapCallbacks callbacks, int wakeFd);
  bool selectEvents();
  void run();
  // Reads every queued event and delivers them in order; motion events get
  // the pointer position, asked for once per batch (raw events carry none).
  void drainQueued();

  std::unique_ptr<X11Display> display_;
  InputTapCallbacks callbacks_;
  int wakeFd_;
  int xiOpcode_ = 0;
  std::thread thread_;
};

}  // namespace halvora
