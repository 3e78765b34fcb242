// The secret store's held changes under kills: secret_steps retries a held
// sign-out or older session while the user signs in, and kills itself at
// every file rename of the retry and the sign-in; each run is followed by a
// start over what it left.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "core/secure/FileSecretBackend.h"
#include "core/secure/KeychainStore.h"
#include "support/FakeClock.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

// The access token a start restores from what the helper left, "none"
// without one.
std::string restoredAtTheNextStart(const std::filesystem::path& folder) {
  test::FakeClock clock;
  test::TestExecutor executor{clock};
  FileSecretBackend file(folder / "secrets.json");
  KeychainStore store{file, executor, folder, [] { return std::string(32, 'k'); }};
  const std::optional<Session> session = store.loadSession();
  return session ? session->accessToken : "none";
}

std::string joined(const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& item : items) all += item + "; ";
  return all;
}

// Once a start could restore the sign-in, a start after any later kill
// restores it too: the held change never lands over it. A run not killed
// ends with the sign-in stored.
TEST(KeychainStoreKillIntegrationTest, KilledAtEveryStepOfTheRetryTheSignInIsNeverUndone) {
  const std::string signedIn = "17|access-user 7";
  for (const std::string held : {"signout", "older"}) {
    SCOPED_TRACE(held);
    std::vector<std::string> restored;  // by the step the helper was killed at
    for (int killAt = 1;; ++killAt) {
      ASSERT_LT(killAt, 40) << "the helper never ran to its end";
      test::TempDir folder;
      const pid_t pid = test::startReadyHelper("secret_steps", {folder.path().string(), std::to_string(killAt), held});
      ASSERT_GT(pid, 0);
      const std::optional<int> status = test::waitForExit(pid, 60s);
      ASSERT_TRUE(status);
      restored.push_back(restoredAtTheNextStart(folder.path()));
      if (WIFEXITED(*status)) {
        EXPECT_EQ(WEXITSTATUS(*status), 0);
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << "status " << *status;
    }
    const auto first = std::find(restored.begin(), restored.end(), signedIn);
    EXPECT_TRUE(std::all_of(first, restored.end(), [&](const std::string& token) { return token == signedIn; }))
        << joined(restored);
    EXPECT_EQ(restored.back(), signedIn) << joined(restored);
    EXPECT_GE(restored.size(), 3u) << "killed at fewer steps than the retry and the sign-in take";
  }
}

}  // namespace
}  // namespace halvora
