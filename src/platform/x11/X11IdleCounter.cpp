#include "platform/x11/X11IdleCounter.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace halvora {

X11IdleCounter::X11IdleCounter(std::string displayName) : displayName_(std::move(displayName)) {}

X11IdleCounter& X11IdleCounter::shared() {
  static X11IdleCounter* instance = new X11IdleCounter();
  return *instance;
}

int64_t X11IdleCounter::idleMilliseconds() {
  std::lock_guard lock(mutex_);
  if (display_ && display_->lost()) display_.reset();
  if (!display_) {
    display_ = X11Display::open(displayName_);
    int event = 0;
    int error = 0;
    if (display_ && !XScreenSaverQueryExtension(display_->get(), &event, &error)) display_.reset();
  }
  if (display_) {
    XScreenSaverInfo info{};
    Display* display = display_->get();
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), &info) && !display_->lost()) {
      lastAnswer_ = static_cast<int64_t>(info.idle);
      lastAnswerAt_ = Steady::now();
      return lastAnswer_;
    }
  }
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - lastAnswerAt_);
  return lastAnswer_ + since.count();
}

}  // namespace halvora
