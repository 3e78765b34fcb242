#pragma once

#include <optional>
#include <string>

namespace halvora {

// Whether an X server answers on $DISPLAY, asked before a toolkit tries to
// connect: Qt's own failure there is an abort whose message advises a
// reinstall.
namespace X11DisplayProbe {

// Why no X server can be used, as "DISPLAY is unset" or
// "cannot open display \":5\""; nothing when one answered (an XWayland
// server of a Wayland session counts).
std::optional<std::string> problem();

}  // namespace X11DisplayProbe

}  // namespace halvora
