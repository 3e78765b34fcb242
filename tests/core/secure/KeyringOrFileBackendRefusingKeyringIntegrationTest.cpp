// The agent's sign-in across restarts where a keyring answers on the bus but
// cannot keep the secrets without asking the user: gnome-keyring with no
// login collection (a window-manager session that never made one) and with
// its login collection locked. The secrets go to the private file as where
// no keyring answers, and into the keyring at the first start that can keep
// them. Wired as the agent wires KeychainStore::shared() and its API client,
// on a real private bus and gnome-keyring and the loopback API server.
#include "core/secure/KeyringOrFileBackend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/secure/AgentStart.h"
#include "core/secure/KeychainStore.h"
#include "platform/secret/LibsecretBackend.h"
#include "platform/secret/SecretStatus.h"
#include "support/LogWatch.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"
#include "support/TestApiServer.h"

namespace halvora {
namespace {

using test::AgentStart;
using testing::HasSubstr;

struct RefusingKeyring {
  const char* name;
  bool loginCollection;  // made at the keyring's first start, then locked
  const char* why;       // what the one warning says of it
};

class KeyringOrFileBackendRefusingKeyringIntegrationTest : public testing::TestWithParam<RefusingKeyring> {
 protected:
  void SetUp() override {
    if (const std::string missing = session_.missingPrograms(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(session_.startBus()) << "dbus-daemon printed no address";
    api_.acceptLogins();
    api_.handleProtected("GET", "ping", [](const test::TestApiServer::Request&) {
      return test::TestApiServer::Answer{.body = R"({"ok":true})"};
    });
  }

  // The session read back is the one signed in and the device key the one
  // the server registered at sign-in: a protected request passes its proof.
  void expectStillSignedIn(AgentStart& start) {
    start.client.loadPersistedSession();
    EXPECT_EQ(start.client.sessionToken(), token_);
    EXPECT_EQ(start.proof.credentials().keyId, keyId_);
    EXPECT_NO_THROW(start.client.getProtected("ping"));
    EXPECT_TRUE(api_.proofFailures().empty());
  }

  // A start on the refusing keyring: one warning, naming the case and the
  // file the secrets are kept in.
  void expectKeptInTheFile(const test::LogWatch& log) {
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 1u) << testing::PrintToString(entries);
    EXPECT_THAT(entries[0], testing::StartsWith("WARN "));
    EXPECT_THAT(entries[0], HasSubstr(GetParam().why));
    EXPECT_THAT(entries[0], HasSubstr(file_.string()));
    EXPECT_TRUE(std::filesystem::exists(file_));
    EXPECT_FALSE(std::filesystem::exists(support_ / std::string(KeychainStore::kFallbackFileName)));
  }

  test::SecretServiceSession session_;
  test::TestApiServer api_;
  test::TempDir dir_;
  const std::filesystem::path support_ = dir_ / "Halvora";
  const std::filesystem::path file_ = support_ / std::string(KeyringOrFileBackend::kFileName);
  std::string token_, keyId_;
};

TEST_P(KeyringOrFileBackendRefusingKeyringIntegrationTest, StaysSignedInThroughTheFileUntilTheKeyringKeepsItems) {
  ASSERT_TRUE(session_.startKeyring(GetParam().loginCollection)) << "the keyring never came up on the bus";
  if (GetParam().loginCollection) {
    ASSERT_TRUE(session_.lockLoginKeyring());
  }

  {
    test::LogWatch log("KeychainStore:");
    AgentStart first(support_, api_);
    token_ = first.client.login("ada@example.com", "pw").accessToken;
    keyId_ = first.proof.credentials().keyId;
    expectKeptInTheFile(log);
  }
  {
    test::LogWatch log("KeychainStore:");
    AgentStart restarted(support_, api_);
    expectStillSignedIn(restarted);
    expectKeptInTheFile(log);
  }

  // The next login brings up an unlocked login keyring (making it where
  // there was none): the secrets move into it and are read from it.
  session_.stopKeyring();
  ASSERT_TRUE(session_.startKeyring(true)) << "the keyring never came up on the bus";
  {
    AgentStart unlocked(support_, api_);
    expectStillSignedIn(unlocked);
  }
  EXPECT_FALSE(std::filesystem::exists(file_));
  LibsecretBackend keyring;
  EXPECT_EQ(keyring.copyMatching(std::string(KeychainStore::kService), std::string(KeychainStore::kSessionAccount))
                .status,
            SecretStatus::success);
  AgentStart fromTheKeyring(support_, api_);
  expectStillSignedIn(fromTheKeyring);
}

INSTANTIATE_TEST_SUITE_P(, KeyringOrFileBackendRefusingKeyringIntegrationTest,
                         testing::Values(RefusingKeyring{"NoLoginCollection", false, "no default collection"},
                                         RefusingKeyring{"LockedLoginCollection", true, "locked"}),
                         [](const testing::TestParamInfo<RefusingKeyring>& info) { return info.param.name; });

}  // namespace
}  // namespace halvora
