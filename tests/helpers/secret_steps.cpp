// Crash-test helper for the secret store's held changes: keeps the session
// in <folder>/secrets.json through a KeychainStore (its sealed session
// beside it), sets up a held change, then retries it while the user signs
// in, and kills itself with SIGKILL just before its <kill at>-th file rename
// from the retry on (0: never), so a test can stop it at every step of the
// retry and the sign-in. <held> is "signout" (a stored session "user 42"
// whose removal the store refused) or "older" (a stored "user 42", then a
// session "older" whose write it refused, sealed beside the file). The user
// signs in as "user 7" while the retry waits for the file's lock, held by
// another descriptor as another process of the user would hold it.
// Reports readiness with one byte on stdout, and exits 0 once done.
// Usage: secret_steps <folder> <kill at> <held>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/secure/FileSecretBackend.h"
#include "core/secure/KeychainStore.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/fs/Syscalls.h"

namespace {

std::atomic<long> stepsLeft{0};
std::atomic<bool> refusingTheFile{false};

// Counts a step; at the chosen one the process dies as a kill would end it.
void step() {
  if (stepsLeft.load() > 0 && --stepsLeft == 0) ::raise(SIGKILL);
}

halvora::Session session(const std::string& tag) {
  return halvora::Session{.accessToken = "17|access-" + tag, .refreshToken = "refresh-" + tag, .userId = 7};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvora;
  if (argc != 4) {
    std::fprintf(stderr, "usage: secret_steps <folder> <kill at> <held>\n");
    return 2;
  }
  // Never outlive a test that died before killing us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::filesystem::path folder = argv[1];
  const long killAt = std::stol(argv[2]);
  const std::string held = argv[3];

  static Syscalls counted = Syscalls::real();
  counted.rename = [](const char* from, const char* to) {
    // A full disk for the secrets file only: the sealed session is written.
    if (refusingTheFile.load() && std::filesystem::path(to).filename() == "secrets.json") {
      errno = ENOSPC;
      return -1;
    }
    step();
    return Syscalls::real().rename(from, to);
  };
  Syscalls::install(&counted);

  std::function<void()> duringWait;
  FileSecretBackend file(folder / "secrets.json", Clock::system(), [&](std::chrono::milliseconds) {
    if (auto then = std::exchange(duringWait, nullptr)) then();
  });
  SerialQueue retries("secret_steps.retries");  // its first retry would come after the helper is done
  KeychainStore store(file, retries, folder, [] { return std::string(32, 'k'); });

  store.saveSession(session("user 42"));
  refusingTheFile = true;
  if (held == "signout") {
    store.clearSession();
  } else {
    store.saveSession(session("older"));
  }
  refusingTheFile = false;
  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;

  const int otherProcess = ::open((folder / "secrets.json.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (otherProcess < 0 || ::flock(otherProcess, LOCK_EX) != 0) return 1;
  duringWait = [&] {
    ::close(otherProcess);
    store.saveSession(session("user 7"));
  };
  stepsLeft = killAt;
  store.flushDeferred();
  return 0;
}
