// gtest before Xlib: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "platform/x11/X11Display.h"

#include "support/ScopedEnv.h"
#include "support/XvfbServer.h"

namespace halvora {
namespace {

TEST(X11DisplayX11Test, OpensAServerAndTrapsErrorsAboutVanishedWindows) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  auto display = X11Display::open(server.display());
  ASSERT_TRUE(display);

  Window window = XCreateSimpleWindow(display->get(), DefaultRootWindow(display->get()), 0, 0, 10, 10, 0, 0, 0);
  {
    X11ErrorTrap trap(*display);
    XStoreName(display->get(), window, "alive");
    EXPECT_FALSE(trap.failed());
  }
  XDestroyWindow(display->get(), window);
  X11ErrorTrap trap(*display);
  XStoreName(display->get(), window, "gone");
  EXPECT_TRUE(trap.failed());
  EXPECT_EQ(trap.errorCode(), BadWindow);
}

TEST(X11DisplayX11Test, NoConnectionIsTriedInAWaylandSessionOrWithoutAServer) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  {
    test::ScopedEnv wayland("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(X11Display::open(server.display()));
  }
  EXPECT_FALSE(X11Display::open(":999"));
}

TEST(X11DisplayX11Test, AServerThatGoesAwayMarksTheDisplayLostInsteadOfEndingTheProcess) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  auto display = X11Display::open(server.display());
  ASSERT_TRUE(display);
  server.stop();
  XSync(display->get(), False);
  EXPECT_TRUE(display->lost());
  display.reset();  // must not wait on the broken connection
}

}  // namespace
}  // namespace halvora
