// Crash-test screenshot helper: captures the X display <display> and
// uploads to the API at <base url> over and over, as the screenshot service
// does, until it is killed. Shot n of run <run> is stamped <run> × 100000 s
// + n s after 2026-01-01 00:00:00 UTC, so the test can tell every shot
// apart. Reports readiness with one byte on stdout once the service has
// started (and cleaned up after the previous run).
// Usage: screenshot_uploader <support folder> <display> <base url> <run>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "HelperScreenshots.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/FakeClock.h"
#include "support/TestExecutor.h"

int main(int argc, char** argv) {
  using namespace halvora;
  if (argc != 5) {
    std::fprintf(stderr, "usage: screenshot_uploader <support folder> <display> <base url> <run>\n");
    return 2;
  }
  // Never outlive a test that died before killing us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);

  const std::filesystem::path folder = argv[1];
  test::FakeClock shotClock;
  shotClock.setWall(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + std::chrono::seconds(100000 * std::stoll(argv[4])));
  test::TestExecutor idle(shotClock);  // never pumped: no loop runs here
  test::TestExecutor background(shotClock);  // pumped once, for the start's clean-up
  X11DisplayCapture capture({.displayName = argv[2]});
  test::HelperScreenshots shots(folder, argv[3], shotClock, capture, idle, background);
  shots.api.setSession(Session{.accessToken = "1|secret", .refreshToken = "refresh", .userId = 42});
  ScreenshotService& service = shots.service;

  service.start(1, 3, 300, 180);
  background.runUntilIdle();
  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
  for (;;) {
    service.captureStageUpload();
    service.flushPending(true);
    shotClock.advance(std::chrono::seconds(1));
  }
}
