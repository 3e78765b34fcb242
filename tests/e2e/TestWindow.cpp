#include "TestWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace halvora::e2e {

TestWindow::TestWindow(const std::string& name, int x, int y, int width, int height) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return;
  display_ = display;
  const int screen = DefaultScreen(display);
  window_ = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0,
                                BlackPixel(display, screen), WhitePixel(display, screen));
  XClassHint hint{const_cast<char*>(kInstance), const_cast<char*>(kClass)};
  XSetClassHint(display, window_, &hint);
  XStoreName(display, window_, kTitle);
  XSelectInput(display, window_, KeyPressMask | ButtonPressMask);
  XMapRaised(display, window_);
  XSync(display, False);
}

TestWindow::~TestWindow() {
  if (!display_) return;
  auto* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}

}  // namespace halvora::e2e
