#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

// Kept out of this header so that callers need not include Xlib.
struct _XDisplay;

namespace halvora {

// One connection to the X server, closed when the object goes. Each thread
// that talks to X owns its own connection; a connection is never shared.
class X11Display {
 public:
  // Opens the display named by `name`, or by $DISPLAY when empty. Absent when
  // the session is Wayland (no X connection is tried there) or the server
  // cannot be reached.
  static std::unique_ptr<X11Display> open(const std::string& name = {});

  // XDG_SESSION_TYPE says "wayland".
  static bool isWaylandSession();

  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  _XDisplay* get() const { return display_; }

  // The connection broke (the server went away). Xlib would end the process
  // there; instead the request that met the break returns, every later one
  // fails at once, and the owner is expected to drop the connection.
  bool lost() const { return lost_.load(); }

 private:
  explicit X11Display(_XDisplay* display) : display_(display) {}
  static void markLost(_XDisplay* display, void* self);
  _XDisplay* display_;
  std::atomic<bool> lost_{false};
};

// Catches the X protocol errors (BadWindow, BadAtom, ...) of the requests made
// on this thread while it lives, instead of Xlib's default handler, which
// ends the process. Windows belong to other programs and can vanish between
// two requests, so every request about them runs inside a trap.
//
//   X11ErrorTrap trap(display);
//   XGetWindowProperty(...);
//   if (trap.failed()) ...   // syncs with the server first
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(const X11Display& display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Waits for the server to answer every request made so far and tells
  // whether any of them failed; the error code of the first failure is kept.
  bool failed();
  std::optional<int> errorCode() const { return errorCode_; }

 private:
  friend struct X11ErrorTrapAccess;
  _XDisplay* display_;
  X11ErrorTrap* previous_;
  std::optional<int> errorCode_;
};

}  // namespace halvora
