// One contract, two backends: the fake must answer like LibsecretBackend, or
// code tested against it behaves differently in the app. The real backend
// runs against a private Secret Service and is skipped only on a machine
// that cannot start one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/secret/LibsecretBackend.h"
#include "platform/secret/SecretStatus.h"
#include "support/FakeSecretBackend.h"
#include "support/SecretServiceSession.h"

namespace halvora {
namespace {

const std::string service = "com.halvora.app";

template <class Backend>
class SecretBackendContractIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    if constexpr (std::is_same_v<Backend, LibsecretBackend>) {
      session_.emplace();
      if (const std::string missing = session_->missingPrograms(); !missing.empty()) GTEST_SKIP() << missing;
      ASSERT_TRUE(session_->startBus()) << "dbus-daemon printed no address";
      ASSERT_TRUE(session_->startKeyring()) << "the keyring never came up on the bus";
    }
  }

  std::optional<test::SecretServiceSession> session_;
  Backend backend;
};

struct BackendName {
  template <class Backend>
  static std::string GetName(int) {
    return std::is_same_v<Backend, LibsecretBackend> ? "Libsecret" : "Fake";
  }
};

using Backends = testing::Types<test::FakeSecretBackend, LibsecretBackend>;
TYPED_TEST_SUITE(SecretBackendContractIntegrationTest, Backends, BackendName);

TYPED_TEST(SecretBackendContractIntegrationTest, StoresReadsUpdatesAndDeletesItems) {
  SecretBackend& secrets = this->backend;
  ASSERT_EQ(secrets.add(service, "auth.session", "first"), SecretStatus::success);
  ASSERT_EQ(secrets.add(service, "device.key", "other"), SecretStatus::success);
  ASSERT_EQ(secrets.add("com.other.app", "auth.session", "foreign"), SecretStatus::success);

  auto read = secrets.copyMatching(service, "auth.session");
  EXPECT_EQ(read.status, SecretStatus::success);
  EXPECT_EQ(read.data, "first");

  EXPECT_EQ(secrets.update(service, "auth.session", "second"), SecretStatus::success);
  EXPECT_EQ(secrets.copyMatching(service, "auth.session").data, "second");
  EXPECT_EQ(secrets.copyMatching(service, "device.key").data, "other");
  EXPECT_EQ(secrets.copyMatching("com.other.app", "auth.session").data, "foreign");

  EXPECT_EQ(secrets.remove(service, "auth.session"), SecretStatus::success);
  read = secrets.copyMatching(service, "auth.session");
  EXPECT_EQ(read.status, SecretStatus::itemNotFound);
  EXPECT_FALSE(read.data);
  EXPECT_EQ(secrets.copyMatching(service, "device.key").data, "other");
  EXPECT_EQ(secrets.copyMatching("com.other.app", "auth.session").data, "foreign");
}

TYPED_TEST(SecretBackendContractIntegrationTest, AnswersItemNotFoundAndDuplicateItemLikeTheKeychain) {
  SecretBackend& secrets = this->backend;
  EXPECT_EQ(secrets.copyMatching(service, "missing").status, SecretStatus::itemNotFound);
  EXPECT_EQ(secrets.update(service, "missing", "data"), SecretStatus::itemNotFound);
  EXPECT_EQ(secrets.remove(service, "missing"), SecretStatus::itemNotFound);
  EXPECT_FALSE(secrets.copyMatching(service, "missing").data) << "update must not create the item";

  ASSERT_EQ(secrets.add(service, "auth.session", "kept"), SecretStatus::success);
  EXPECT_EQ(secrets.add(service, "auth.session", "ignored"), SecretStatus::duplicateItem);
  EXPECT_EQ(secrets.copyMatching(service, "auth.session").data, "kept");
}

TYPED_TEST(SecretBackendContractIntegrationTest, ArbitraryBytesRoundTripThroughAddAndUpdate) {
  SecretBackend& secrets = this->backend;
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  const std::vector<std::string> cases = {
      std::string(1, '\0'),
      std::string("\0key\0", 5),
      std::string("\0key\0with\0nuls\0", 15),
      allBytes,
      std::string(32, '\xff'),
      "{\"accessToken\":\"t\u00e9st\"}",
      std::string(70'000, 'x'),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string account = "binary." + std::to_string(i);
    ASSERT_EQ(secrets.add(service, account, cases[i]), SecretStatus::success);
    auto read = secrets.copyMatching(service, account);
    EXPECT_EQ(read.status, SecretStatus::success);
    EXPECT_EQ(read.data, cases[i]);
    std::string reversed(cases[i].rbegin(), cases[i].rend());
    ASSERT_EQ(secrets.update(service, account, reversed), SecretStatus::success);
    EXPECT_EQ(secrets.copyMatching(service, account).data, reversed);
  }
}

}  // namespace
}  // namespace halvora
