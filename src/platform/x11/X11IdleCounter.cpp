#include "platform/x11/X11IdleCounter.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <chrono>

namespace halvora {

namespace {

// The server's own idle milliseconds; 0 when it cannot tell.
int64_t serverIdleMilliseconds(const X11Display& display) {
  Display* raw = display.get();
  int event = 0;
  int error = 0;
  if (!XScreenSaverQueryExtension(raw, &event, &error)) return 0;
  XScreenSaverInfo info{};
  if (!XScreenSaverQueryInfo(raw, DefaultRootWindow(raw), &info) || display.lost()) return 0;
  return static_cast<int64_t>(info.idle);
}

}  // namespace

X11IdleCounter::X11IdleCounter(std::string displayName, Clock& clock)
    : displayName_(std::move(displayName)), clock_(clock), lastInputAt_(clock.uptime().count()) {}

X11IdleCounter::~X11IdleCounter() = default;

X11IdleCounter& X11IdleCounter::shared() {
  static X11IdleCounter* instance = new X11IdleCounter();
  return *instance;
}

int64_t X11IdleCounter::idleMilliseconds() {
  std::lock_guard lock(mutex_);
  // Destroying a lost listener joins a thread that has ended or is ending:
  // its loss notice is its last act.
  if (listener_ && listenerLost_.load()) listener_.reset();
  if (!listener_) connectLocked();
  const Nanos since = clock_.uptime() - Nanos(lastInputAt_.load());
  return std::max<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count(), 0);
}

void X11IdleCounter::connectLocked() {
  std::unique_ptr<X11Display> display = X11Display::open(displayName_);
  if (!display) return;
  // Input while no listener was there (before the first connection, or
  // between a lost server and its successor) is known only to the server's
  // own counter. After the first connection it may only move the last input
  // later: that counter also counts screensaver resets.
  const int64_t serverLastInput =
      (clock_.uptime() - std::chrono::milliseconds(serverIdleMilliseconds(*display))).count();
  if (!seeded_ || serverLastInput > lastInputAt_.load()) lastInputAt_.store(serverLastInput);
  seeded_ = true;
  listenerLost_.store(false);
  listener_ = X11InputTap::create(
      std::move(display),
      {.onEvent = [this](const InputEvent&) { lastInputAt_.store(clock_.uptime().count()); },
       .onLost = [this] { listenerLost_.store(true); }},
      {.everyDevice = true, .threadName = "Halvora.IdleCnt"});
}

}  // namespace halvora
