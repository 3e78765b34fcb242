#pragma once

#include <QIcon>
#include <string>

namespace halvora {

// The tray's two images from the resource bundle, 18 × 18, each made once on
// first use: "tray-active-mark" (a timer runs, in its own colours) and
// "tray-template" (none runs; drawn to read on light and dark panels alike,
// since nothing tints it here). Main thread only.
class TrayIcon {
 public:
  static constexpr int side = 18;

  static const QIcon& active();
  static const QIcon& inactive();

  // The bundle's image `name` (PNG) at 18 × 18; when the bundle lacks it,
  // the desktop theme's check-box icon, else a drawn checked box, else an
  // empty icon. Never fails.
  static QIcon load(const std::string& name);
  // The drawn checked box of the fallback.
  static QIcon drawnCheckBox();
};

}  // namespace halvora
