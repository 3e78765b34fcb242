#include "platform/x11/X11Display.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace halvora {

namespace {

// The innermost trap of this thread. Xlib calls the error handler on the
// thread that reads the failed reply, which is the thread that owns the
// connection, so a thread-local chain finds the right trap.
thread_local X11ErrorTrap* activeTrap = nullptr;

}  // namespace

struct X11ErrorTrapAccess {
  static int handle(Display* display, XErrorEvent* event) {
    for (X11ErrorTrap* trap = activeTrap; trap; trap = trap->previous_) {
      if (trap->display_ != display) continue;
      if (!trap->errorCode_) trap->errorCode_ = event->error_code;
      return 0;
    }
    // An error outside any trap: log-free and survivable, like the trapped
    // ones. Xlib's own default would end the process.
    return 0;
  }
};

namespace {

void installHandlerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Connections are per thread, but Xlib keeps process-wide state (the
    // error handler, atom caches); this makes its own locking active.
    XInitThreads();
    XSetErrorHandler(&X11ErrorTrapAccess::handle);
    // Xlib's default ends the process when a connection breaks. The
    // per-connection exit handler set in open() marks the display instead.
    XSetIOErrorHandler([](Display*) { return 0; });
  });
}

}  // namespace

std::unique_ptr<X11Display> X11Display::open(const std::string& name) {
  if (isWaylandSession()) return nullptr;
  installHandlerOnce();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return nullptr;
  std::unique_ptr<X11Display> opened(new X11Display(display));
  XSetIOErrorExitHandler(display, &X11Display::markLost, opened.get());
  return opened;
}

void X11Display::markLost(Display*, void* self) { static_cast<X11Display*>(self)->lost_.store(true); }

bool X11Display::isWaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type && std::strcmp(type, "wayland") == 0;
}

X11Display::~X11Display() {
  // After a broken connection Xlib's per-display locks are left in a state
  // in which XCloseDisplay can wait forever; only the socket is released and
  // the small client-side record is left behind.
  if (lost_.load()) close(ConnectionNumber(display_));
  else XCloseDisplay(display_);
}

X11ErrorTrap::X11ErrorTrap(const X11Display& display) : display_(display.get()), previous_(activeTrap) {
  activeTrap = this;
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(display_, False);
  activeTrap = previous_;
}

bool X11ErrorTrap::failed() {
  XSync(display_, False);
  return errorCode_.has_value();
}

}  // namespace halvora
