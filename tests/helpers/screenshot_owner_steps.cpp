// Crash-test helper for the screenshots of two users: runs the agent's
// sign-in, sign-out and start steps over the screenshot service and the
// support folder <folder>, uploading to the API at <base url>, and kills
// itself with SIGKILL just before its <kill at>-th file rename or unlink
// (0: never), so a test can stop it at every step. The stored session is
// stood in for by "session-user.txt" (the signed-in user), written and
// removed where the agent stores and clears its session. A user is "<id>",
// or "noid-<n>" for a session whose login reply carried no user id; the
// access token is "<id>|token" or "<n>|token", so the server can tell whose
// session sent a shot.
// Actions, run in order:
//   restore       the start: session, then sort
//   session       signs in the user the file names, if any, as restored
//   sort          has the staged shots sorted for the session restored
//   pass          a forced pass
//   signout       a forced pass (left waiting on the server for a while),
//                 the parking queued behind it, the session dropped and
//                 removed; the next action does not wait for them
//   signin:<user> the session stored, the user's parked shots restored and
//                 sent by a forced pass, both queued behind the parking
//   abandon       exits 0 at once: the work still queued never runs, as
//                 after a kill at that moment
// Reports readiness with one byte on stdout before the first action, and
// exits 0 once every action has run, the background work included.
// Usage: screenshot_owner_steps <folder> <base url> <kill at> <action>...
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "HelperScreenshots.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Syscalls.h"
#include "support/FakeClock.h"
#include "support/FakeDisplayCapture.h"
#include "support/TestExecutor.h"

namespace {

std::atomic<long> stepsLeft{0};

// Counts a step; at the chosen one the process dies as a kill would end it.
void step() {
  if (stepsLeft.load() > 0 && --stepsLeft == 0) ::raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvora;
  if (argc < 4) {
    std::fprintf(stderr, "usage: screenshot_owner_steps <folder> <base url> <kill at> <action>...\n");
    return 2;
  }
  // Never outlive a test that died before killing us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);

  const std::filesystem::path folder = argv[1];
  const std::filesystem::path sessionFile = folder / "session-user.txt";
  stepsLeft = std::stol(argv[3]);
  static Syscalls counted = Syscalls::real();
  counted.rename = [](const char* from, const char* to) {
    step();
    return Syscalls::real().rename(from, to);
  };
  counted.unlink = [](const char* path) {
    step();
    return Syscalls::real().unlink(path);
  };
  Syscalls::install(&counted);

  test::FakeClock idleClock;
  test::TestExecutor idle(idleClock);  // never pumped: no schedule loop runs here
  SerialQueue background("shots.background");
  test::FakeDisplayCapture capture;
  test::HelperScreenshots shots(folder, argv[2], Clock::system(), capture, idle, background);
  APIClient& api = shots.api;
  ScreenshotService& service = shots.service;

  // Signs in `user`; its id, if it has one.
  const auto signInAs = [&](const std::string& user) {
    const bool withoutId = user.starts_with("noid-");
    const std::int64_t n = std::stoll(withoutId ? user.substr(5) : user);
    api.setSession(Session{.accessToken = std::to_string(n) + "|token",
                           .refreshToken = "refresh",
                           .userId = withoutId ? std::nullopt : std::optional(n)});
    return shots.user.userId();
  };
  const auto drainBackground = [&] { background.sync([] {}); };
  std::thread signOutPass;
  const auto joinSignOutPass = [&] {
    if (signOutPass.joinable()) signOutPass.join();
  };
  std::optional<std::int64_t> restored;

  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
  for (int i = 4; i < argc; ++i) {
    const std::string action = argv[i];
    if (action == "restore" || action == "session" || action == "sort") {
      if (action != "sort") {
        if (const std::optional<std::string> stored = AtomicFile::read(sessionFile)) restored = signInAs(*stored);
      }
      if (action != "session") {
        service.sortStaged(restored);
        drainBackground();  // the start is over before the user acts
      }
    } else if (action == "pass") {
      service.flushPending(true);
    } else if (action == "signout") {
      // The logout's forced pass meets a stalled server; the parking waits
      // behind it while the session goes, and the next user may sign in.
      signOutPass = std::thread([&] { service.flushPending(true); });
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      service.parkPending(shots.user.userId());
      api.setSession(std::nullopt);
      Syscalls::current().unlink(sessionFile.c_str());
    } else if (action.starts_with("signin:")) {
      const std::string user = action.substr(7);
      const std::optional<std::int64_t> id = signInAs(user);
      shots.user.markLoggedIn();
      AtomicFile::write(user, sessionFile);
      service.unparkPending(id);
    } else if (action == "abandon") {
      std::_Exit(0);
    } else {
      std::fprintf(stderr, "unknown action %s\n", action.c_str());
      return 2;
    }
  }
  joinSignOutPass();
  drainBackground();
  return 0;
}
