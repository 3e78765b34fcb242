#pragma once

class QWidget;

// What a floating panel asks of the X11 window manager, through Qt's own
// connection; on other platforms (offscreen tests) nothing is asked and
// nothing is known.
namespace halvora::X11PanelHints {

// True when a compositing manager runs on the first screen, so translucent
// pixels blend with what lies below rather than showing black.
bool compositing();

// Asks to show the window on every virtual desktop (_NET_WM_DESKTOP of all
// ones), before it is first mapped. Window managers may ignore it.
void setOnAllDesktops(QWidget& window);

}  // namespace halvora::X11PanelHints
