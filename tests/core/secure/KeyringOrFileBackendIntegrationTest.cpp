// The agent's sign-in across restarts on a desktop where no keyring answers
// (a session bus without a Secret Service, or no bus at all), and the move
// into the keyring once one answers: the wiring of KeychainStore::shared()
// and APIClient::shared() on a test support folder, against a real private
// bus, a real gnome-keyring and the loopback API server.
#include "core/secure/KeyringOrFileBackend.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/secure/AgentStart.h"
#include "core/secure/KeychainStore.h"
#include "platform/secret/LibsecretBackend.h"
#include "platform/secret/SecretStatus.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"
#include "support/TestApiServer.h"

namespace halvora {
namespace {

const std::string kService(KeychainStore::kService);

using Start = test::AgentStart;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class KeyringOrFileBackendIntegrationTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (const std::string missing = session_.missingPrograms(); !missing.empty()) GTEST_SKIP() << missing;
    api_.acceptLogins();
    api_.acceptRefreshes();
    api_.handleProtected("GET", "ping", [](const test::TestApiServer::Request&) {
      return test::TestApiServer::Answer{.body = R"({"ok":true})"};
    });
  }

  bool withoutBus() const { return GetParam(); }

  // A restarted agent: the session it restores is the one signed in, its
  // device key the one the server met at sign-in, so a protected request
  // passes without a refresh or a refused proof.
  void expectStillSignedIn(Start& start, const std::string& token, const std::string& keyId) {
    start.client.loadPersistedSession();
    EXPECT_EQ(start.client.sessionToken(), token);
    EXPECT_EQ(start.proof.credentials().keyId, keyId);
    EXPECT_NO_THROW(start.client.getProtected("ping"));
    EXPECT_TRUE(api_.proofFailures().empty());
    for (const auto& request : api_.http().requests()) EXPECT_NE(request.path, api_.path("auth/refresh"));
  }

  // The one line of a start without a keyring.
  void expectOneWarningNamingTheFile(const std::vector<std::string>& entries) {
    ASSERT_EQ(entries.size(), 1u) << testing::PrintToString(entries);
    EXPECT_TRUE(entries[0].starts_with("WARN KeychainStore: no keyring can keep the secrets (")) << entries[0];
    EXPECT_NE(entries[0].find(file_.string()), std::string::npos) << entries[0];
  }

  test::SecretServiceSession session_;
  test::TestApiServer api_;
  test::TempDir dir_;
  const std::filesystem::path support_ = dir_ / "Halvora";
  const std::filesystem::path file_ = support_ / std::string(KeyringOrFileBackend::kFileName);
};

TEST_P(KeyringOrFileBackendIntegrationTest, StaysSignedInAcrossRestartsAndMovesIntoTheKeyringOnceOneAnswers) {
  std::optional<test::ScopedEnv> nowhere;
  if (withoutBus()) {
    nowhere.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-such-socket").string());
  } else {
    ASSERT_TRUE(session_.startBus()) << "dbus-daemon printed no address";
  }

  std::string token, keyId;
  {
    test::LogWatch log("KeychainStore:");
    Start first(support_, api_);
    token = first.client.login("ada@example.com", "pw").accessToken;
    keyId = first.proof.credentials().keyId;
    expectOneWarningNamingTheFile(log.entries());
  }
  EXPECT_EQ(modeOf(file_), 0600);
  EXPECT_EQ(modeOf(support_), 0700);
  EXPECT_FALSE(std::filesystem::exists(support_ / std::string(KeychainStore::kFallbackFileName)));

  {
    test::LogWatch log("KeychainStore:");
    Start restarted(support_, api_);
    expectStillSignedIn(restarted, token, keyId);
    expectOneWarningNamingTheFile(log.entries());
  }

  nowhere.reset();
  if (withoutBus()) {
    ASSERT_TRUE(session_.startBus()) << "dbus-daemon printed no address";
  }
  ASSERT_TRUE(session_.startKeyring()) << "the keyring never came up on the bus";
  {
    test::LogWatch log("KeychainStore:");
    Start withKeyring(support_, api_);
    expectStillSignedIn(withKeyring, token, keyId);
    EXPECT_EQ(log.entries(), std::vector<std::string>{"INFO KeychainStore: moved the secrets kept in " +
                                                      file_.string() + " into the keyring"});
  }
  EXPECT_FALSE(std::filesystem::exists(file_));
  LibsecretBackend keyring;
  EXPECT_EQ(keyring.copyMatching(kService, std::string(KeychainStore::kDeviceKeyAccount)).data->size(), 32u);
  const auto stored = keyring.copyMatching(kService, std::string(KeychainStore::kSessionAccount));
  ASSERT_EQ(stored.status, SecretStatus::success);
  EXPECT_NE(stored.data->find(token), std::string::npos);

  // And from the keyring at the next start.
  Start again(support_, api_);
  expectStillSignedIn(again, token, keyId);
}

INSTANTIATE_TEST_SUITE_P(, KeyringOrFileBackendIntegrationTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "NoSessionBus" : "BusWithoutKeyring";
                         });

}  // namespace
}  // namespace halvora
