#pragma once

#include <sys/types.h>

#include <string>

namespace halvora::test {

// A private X server (Xvfb) for one test: started on a display number no
// other test is likely to use, stopped (SIGTERM, then SIGKILL) when the
// object goes. `stop()` ends it
// early, to test what happens when the server goes away.
class XvfbServer {
 public:
  explicit XvfbServer(int width = 1280, int height = 800);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool running() const { return pid_ > 0; }
  // ":N", for XOpenDisplay or $DISPLAY.
  const std::string& display() const { return display_; }
  void stop();

 private:
  void start(int width, int height, int number);

  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace halvora::test
