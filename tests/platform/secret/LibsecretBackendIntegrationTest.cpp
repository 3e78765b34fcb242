// LibsecretBackend against a real Secret Service: what only the real store
// does (locked keyrings, a missing default collection, no service at all).
// The behaviour it shares with the fake is SecretBackendContractIntegrationTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/secret/LibsecretBackend.h"
#include "platform/secret/SecretStatus.h"
#include "support/ScopedEnv.h"
#include "support/SecretServiceSession.h"

namespace halvora {
namespace {

using test::ScopedEnv;
using testing::HasSubstr;
using testing::Optional;

const std::string service = "com.halvora.app";

class LibsecretBackendIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = session_.missingPrograms(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(session_.startBus()) << "dbus-daemon printed no address";
  }

  void startKeyring(bool unlock = true) {
    ASSERT_TRUE(session_.startKeyring(unlock)) << "the keyring never came up on the bus";
  }

  void lockLoginKeyring() { ASSERT_TRUE(session_.lockLoginKeyring()) << "dbus-send could not lock the login keyring"; }

  test::SecretServiceSession session_;
  LibsecretBackend backend_;
};

TEST_F(LibsecretBackendIntegrationTest, LockedKeyringRefusesWithoutPrompting) {
  startKeyring();
  EXPECT_EQ(backend_.whyUnreachable(), std::nullopt) << "an unlocked login keyring keeps items";
  ASSERT_EQ(backend_.add(service, "auth.session", "secret-value"), SecretStatus::success);
  lockLoginKeyring();

  auto read = backend_.copyMatching(service, "auth.session");
  EXPECT_EQ(read.status, SecretStatus::interactionNotAllowed);
  EXPECT_FALSE(read.data);
  EXPECT_EQ(backend_.update(service, "auth.session", "new"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(backend_.remove(service, "auth.session"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(backend_.add(service, "device.key", "new"), SecretStatus::interactionNotAllowed);
  EXPECT_FALSE(LibsecretBackend::lastError().empty());
  // It answers, but keeps nothing new until someone unlocks it.
  EXPECT_THAT(backend_.whyUnreachable(), Optional(HasSubstr("locked")));
}

TEST_F(LibsecretBackendIntegrationTest, KeyringWithoutDefaultCollectionRefusesToAdd) {
  startKeyring(/*unlock=*/false);
  EXPECT_EQ(backend_.add(service, "auth.session", "data"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(backend_.copyMatching(service, "auth.session").status, SecretStatus::itemNotFound);
  EXPECT_THAT(backend_.whyUnreachable(), Optional(HasSubstr("no default collection")));
}

TEST_F(LibsecretBackendIntegrationTest, AnswersNotAvailableWithoutSecretService) {
  struct Case {
    const char* name;
    std::string busAddress;  // empty: the test's bus, where no Secret Service runs
  };
  for (const Case& c : {Case{"dead bus socket", "unix:path=" + (session_.folder() / "no-such-socket").string()},
                        Case{"bus without the service", ""}}) {
    SCOPED_TRACE(c.name);
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.busAddress.empty() ? session_.busAddress() : c.busAddress);
    auto read = backend_.copyMatching(service, "auth.session");
    EXPECT_EQ(read.status, SecretStatus::notAvailable);
    EXPECT_FALSE(read.data);
    EXPECT_FALSE(LibsecretBackend::lastError().empty());
    EXPECT_EQ(backend_.update(service, "auth.session", "data"), SecretStatus::notAvailable);
    EXPECT_EQ(backend_.add(service, "auth.session", "data"), SecretStatus::notAvailable);
    EXPECT_EQ(backend_.remove(service, "auth.session"), SecretStatus::notAvailable);
    const std::optional<std::string> why = backend_.whyUnreachable();
    ASSERT_TRUE(why);
    EXPECT_FALSE(why->empty());
  }
}

}  // namespace
}  // namespace halvora
