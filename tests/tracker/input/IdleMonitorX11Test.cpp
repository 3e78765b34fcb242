// The server's idle counter: process-wide through IdleMonitor, and one
// X11IdleCounter that outlives its server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/x11/X11IdleCounter.h"
#include "support/ScopedEnv.h"
#include "support/Xdotool.h"
#include "support/XvfbServer.h"
#include "tracker/input/IdleMonitor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

TEST(IdleMonitorX11Test, SystemIdleSecondsGrowsWithoutInputAndResetsOnInput) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  // The process-wide counter reads $DISPLAY when it first connects.
  test::ScopedEnv display("DISPLAY", server.display());
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "a"}));
  EXPECT_EQ(IdleMonitor::systemIdleSeconds(), 0);
  std::this_thread::sleep_for(2100ms);
  EXPECT_GE(IdleMonitor::systemIdleSeconds(), 2);
  // A warp is no raw input, but the server counts it all the same.
  ASSERT_TRUE(test::xdotool(server.display(), {"mousemove", "5", "5"}));
  EXPECT_EQ(IdleMonitor::systemIdleSeconds(), 0);
}

TEST(IdleMonitorX11Test, CounterKeepsCountingWhileItsServerIsGone) {
  test::XvfbServer server;
  ASSERT_TRUE(server.running());
  X11IdleCounter counter(server.display());
  ASSERT_TRUE(test::xdotool(server.display(), {"key", "a"}));
  EXPECT_LT(counter.idleMilliseconds(), 1000);
  server.stop();
  std::this_thread::sleep_for(300ms);
  const int64_t first = counter.idleMilliseconds();
  std::this_thread::sleep_for(300ms);
  const int64_t later = counter.idleMilliseconds();
  EXPECT_GE(first, 300);
  EXPECT_GE(later - first, 300);
}

}  // namespace
}  // namespace halvora
