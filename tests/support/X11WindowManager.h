#pragma once

#include <sys/types.h>

#include <string>

namespace halvora::test {

// A window manager (openbox) on a test's private X server, for tests of
// which window the desktop makes active: without one, nothing on the
// server hands out the focus or answers activation requests. Started and
// ready when made (it has claimed the EWMH check window), stopped when the
// object goes.
class X11WindowManager {
 public:
  explicit X11WindowManager(const std::string& display);
  ~X11WindowManager();
  X11WindowManager(const X11WindowManager&) = delete;
  X11WindowManager& operator=(const X11WindowManager&) = delete;

  bool running() const { return pid_ > 0; }

 private:
  void stop();

  pid_t pid_ = -1;
};

}  // namespace halvora::test
