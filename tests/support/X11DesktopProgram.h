#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace halvora::test {

// A desktop's own program (a window manager, a compositing manager) on a
// test's private X server: what makes the desktop behave as a user's does,
// where the bare server hands out no focus or blends no translucency.
// Started and ready when made (`ready` has held), stopped when the object
// goes; not running when the program is missing, gave up, or never got ready.
class X11DesktopProgram {
 public:
  X11DesktopProgram(const std::string& display, std::vector<std::string> command, const std::function<bool()>& ready);
  ~X11DesktopProgram();
  X11DesktopProgram(const X11DesktopProgram&) = delete;
  X11DesktopProgram& operator=(const X11DesktopProgram&) = delete;

  bool running() const { return pid_ > 0; }

  // openbox, ready once it has announced itself on the root window.
  static X11DesktopProgram windowManager(const std::string& display);

 private:
  void stop();

  pid_t pid_ = -1;
};

}  // namespace halvora::test
