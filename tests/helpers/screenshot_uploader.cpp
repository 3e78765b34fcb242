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

#include "core/api/APIClient.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/session/CurrentUserContext.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/FakeClock.h"
#include "support/FakeInputActivity.h"
#include "support/FakeSecretBackend.h"
#include "support/TestExecutor.h"
#include "tracker/screenshot/ScreenshotService.h"

int main(int argc, char** argv) {
  using namespace halvora;
  if (argc != 5) {
    std::fprintf(stderr, "usage: screenshot_uploader <support folder> <display> <base url> <run>\n");
    return 2;
  }
  // Never outlive a test that died before killing us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);

  const std::filesystem::path folder = argv[1];
  Clock& clock = Clock::system();
  test::FakeClock shotClock;
  shotClock.setWall(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1) + std::chrono::seconds(100000 * std::stoll(argv[4])));
  test::TestExecutor idle(shotClock);  // never pumped: no loop runs here

  test::FakeSecretBackend secrets;
  DeviceProof* proofPointer = nullptr;
  KeychainStore keychain(secrets, idle, folder, [&] { return proofPointer->fallbackEncryptionKey(); });
  DeviceProof proof(keychain, folder, clock);
  proofPointer = &proof;
  ClockSkewMonitor skew(clock);
  ServerClock serverClock(shotClock, skew);
  CurrentUserContext user(clock);
  CurlHttpClient http;
  APIClient api(argv[3], http, keychain, proof, skew, user, clock);
  api.setSession(Session{.accessToken = "1|secret", .refreshToken = "refresh", .userId = 42});
  PendingTaskQueue tasks(folder);
  test::FakeInputActivity input;
  X11DisplayCapture capture({.displayName = argv[2]});

  ScreenshotService service({.supportFolder = folder,
                             .clock = clock,
                             .serverClock = serverClock,
                             .skewMonitor = skew,
                             .api = api,
                             .tasks = tasks,
                             .user = user,
                             .input = input,
                             .capture = capture,
                             .loop = idle,
                             .persist = idle,
                             .background = idle,
                             .main = idle});
  service.start(1, 3, 300, 180);
  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
  for (;;) {
    service.captureStageUpload();
    service.flushPending(true);
    shotClock.advance(std::chrono::seconds(1));
  }
}
