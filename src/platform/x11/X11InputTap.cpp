#include "platform/x11/X11InputTap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace halvora {

namespace {

InputEventKind kindOf(int type, int detail) {
  switch (type) {
    case XI_RawKeyPress:
      return InputEventKind::keyPress;
    case XI_RawButtonPress:
      // 1-3 and 8-9 are buttons (8, 9: back and forward); 4-7 are one scroll
      // step each. Higher numbers are not mouse actions anyone counts.
      return (detail >= 1 && detail <= 9) ? InputEventKind::deliberate : InputEventKind::deliveryOnly;
    case XI_RawMotion:
      return InputEventKind::pointerMove;
    default:
      return InputEventKind::deliveryOnly;
  }
}

int xinputOpcode(Display* display) {
  int opcode = 0;
  int event = 0;
  int error = 0;
  return XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ? opcode : 0;
}

}  // namespace

bool X11InputTap::hasXInput21(const X11Display& display) {
  if (!xinputOpcode(display.get())) return false;
  int major = 2;
  int minor = 1;
  return XIQueryVersion(display.get(), &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1));
}

std::unique_ptr<X11InputTap> X11InputTap::create(std::unique_ptr<X11Display> display, InputTapCallbacks callbacks,
                                                 Options options) {
  if (!hasXInput21(*display)) return nullptr;
  const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return nullptr;
  std::unique_ptr<X11InputTap> tap(
      new X11InputTap(std::move(display), std::move(callbacks), std::move(options), wakeFd));
  if (!tap->selectEvents()) return nullptr;
  tap->thread_ = std::thread([raw = tap.get()] { raw->run(); });
  return tap;
}

X11InputTap::X11InputTap(std::unique_ptr<X11Display> display, InputTapCallbacks callbacks, Options options,
                         int wakeFd)
    : display_(std::move(display)), callbacks_(std::move(callbacks)), options_(std::move(options)), wakeFd_(wakeFd),
      xiOpcode_(xinputOpcode(display_->get())) {}

X11InputTap::~X11InputTap() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  close(wakeFd_);
}

bool X11InputTap::selectEvents() {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XISetMask(bits, XI_RawMotion);
  XIEventMask mask{options_.everyDevice ? XIAllDevices : XIAllMasterDevices, sizeof bits, bits};
  Display* display = display_->get();
  X11ErrorTrap trap(*display_);
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  return !trap.failed() && !display_->lost();
}

void X11InputTap::run() {
  pthread_setname_np(pthread_self(), options_.threadName.substr(0, 15).c_str());
  pollfd fds[2] = {{ConnectionNumber(display_->get()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!display_->lost()) {
    drainQueued();
    if (display_->lost()) break;
    // The pointer query may have read further events into Xlib's queue,
    // which poll() cannot see.
    if (XQLength(display_->get()) > 0) continue;
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) return;  // torn down
    // A hang-up means the server went away; reading the queue makes Xlib
    // notice and mark the display lost.
  }
  if (callbacks_.onLost) callbacks_.onLost();
}

void X11InputTap::drainQueued() {
  Display* display = display_->get();
  std::vector<InputEventKind> batch;
  // XPending reads what the socket holds; events queued between polls are
  // handled in one batch.
  while (XPending(display) > 0 && !display_->lost()) {
    XEvent event;
    XNextEvent(display, &event);
    XGenericEventCookie* cookie = &event.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ || !XGetEventData(display, cookie)) continue;
    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
    batch.push_back(kindOf(cookie->evtype, raw->detail));
    XFreeEventData(display, cookie);
  }
  if (batch.empty()) return;
  InputEvent position{InputEventKind::pointerMove};
  for (InputEventKind kind : batch) {
    if (kind != InputEventKind::pointerMove) continue;
    Window root = 0;
    Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int winX = 0;
    int winY = 0;
    unsigned int buttons = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX, &winY, &buttons);
    position.x = rootX;
    position.y = rootY;
    break;
  }
  for (InputEventKind kind : batch) {
    if (kind == InputEventKind::pointerMove) callbacks_.onEvent(position);
    else callbacks_.onEvent(InputEvent{kind});
  }
}

}  // namespace halvora
