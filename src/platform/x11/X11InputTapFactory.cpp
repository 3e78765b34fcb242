#include "platform/x11/X11InputTapFactory.h"

#include "platform/x11/X11Display.h"
#include "platform/x11/X11InputTap.h"

namespace halvora {

std::unique_ptr<InputTap> X11InputTapFactory::create(InputTapCallbacks callbacks) {
  auto display = X11Display::open(displayName_);
  if (!display) return nullptr;
  return X11InputTap::create(std::move(display), std::move(callbacks));
}

bool X11InputTapFactory::hasPermission() {
  auto display = X11Display::open(displayName_);
  return display && X11InputTap::hasXInput21(*display);
}

}  // namespace halvora
