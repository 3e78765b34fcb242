#include "app/shell/minitimer/X11PanelHints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace halvora::X11PanelHints {
namespace {

xcb_connection_t* connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t found = reply->atom;
  std::free(reply);
  return found;
}

}  // namespace

bool compositing() {
  xcb_connection_t* x = connection();
  if (!x) return false;
  const xcb_atom_t selection = atom(x, "_NET_WM_CM_S0");
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection), nullptr);
  if (!reply) return false;
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

void setOnAllDesktops(QWidget& window) {
  xcb_connection_t* x = connection();
  if (!x) return;
  const xcb_atom_t desktop = atom(x, "_NET_WM_DESKTOP");
  if (desktop == XCB_ATOM_NONE) return;
  const std::uint32_t all = 0xFFFFFFFF;
  xcb_change_property(x, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), desktop, XCB_ATOM_CARDINAL,
                      32, 1, &all);
  xcb_flush(x);
}

}  // namespace halvora::X11PanelHints
