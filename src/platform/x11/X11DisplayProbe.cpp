#include "platform/x11/X11DisplayProbe.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace halvora::X11DisplayProbe {

std::optional<std::string> problem() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return "DISPLAY is unset";
  // The first Xlib call of the process: the agent's threads each open
  // connections of their own later.
  XInitThreads();
  Display* display = XOpenDisplay(name);
  if (!display) return "cannot open display \"" + std::string(name) + "\"";
  XCloseDisplay(display);
  return std::nullopt;
}

}  // namespace halvora::X11DisplayProbe
