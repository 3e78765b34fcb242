#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/DisplayCapture.h"

namespace halvora {

class X11Display;

// Screen capture on an X server. The displays are the active RandR monitors
// in the server's order, or the whole root window when the server lists
// none; each is read through the MIT-SHM extension where the server offers
// it on this connection, else with a plain XGetImage, and its pixels are
// converted through the visual's colour masks (the common 32-bit form read
// in place by the scaler). A shared segment is kept per display size from
// one capture to the next (until displays() no longer lists that size), so a
// shot does not pay for a fresh segment's pages on both sides.
//
// There is no permission to ask for on X11: access means the display opens
// (never in a Wayland session, where X clients see only other X clients) and
// a 1×1 image of the root can be read.
class X11DisplayCapture final : public DisplayCapture {
 public:
  struct Options {
    // The X display (":N"); $DISPLAY when empty.
    std::string displayName{};
    // Replaces the server's monitor list (virtual monitors do not register
    // on every server).
    std::optional<std::vector<Area>> monitors{};
  };

  X11DisplayCapture();
  explicit X11DisplayCapture(Options options);
  ~X11DisplayCapture() override;

  // Opens its own short-lived connection, so any thread may ask.
  bool hasAccess() override;
  // Nothing to request on X11.
  void requestAccess() override {}
  // These two share one connection, opened on first use and kept: call
  // them from one thread at a time.
  std::vector<Area> displays() override;
  RgbImage capture(const Area& display) override;
  // Scales from the server's pixels where they lie when they are in its
  // common 32-bit form.
  RgbImage captureFitted(const Area& display, int maxWidth) override;

 private:
  struct SharedImage;

  X11Display& connection();
  std::vector<Area> listDisplays();
  // The area through the kept segment; nothing when the extension or a
  // segment is not available on this connection (a remote server).
  std::optional<RgbImage> captureShared(const Area& area, int maxWidth);

  const Options options_;
  std::unique_ptr<X11Display> display_;
  // By width and height. After display_: they go first, detaching from the
  // live connection.
  std::map<std::pair<int, int>, std::unique_ptr<SharedImage>> shared_;
};

}  // namespace halvora
