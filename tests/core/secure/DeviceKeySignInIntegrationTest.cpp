#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "platform/crypto/Crypto.h"
#include "platform/crypto/Ed25519Key.h"
#include "platform/secret/SecretStatus.h"
#include "support/APIClientHarness.h"
#include "support/FakeSecretBackend.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using nlohmann::json;
using Op = test::FakeSecretBackend::Operation;

const std::string kService(KeychainStore::kService);
const std::string kSession(KeychainStore::kSessionAccount);
const std::string kDevice(KeychainStore::kDeviceKeyAccount);

// The key id of the device key the secret store holds.
std::string storedKeyId(const test::FakeSecretBackend& secrets) {
  return Crypto::hexEncode(
      Crypto::sha256(Ed25519Key::fromRawPrivate(secrets.stored(kService, kDevice).value()).publicKeySpkiDer()));
}

// The store refuses the first device key: the sign-in fails before anything
// is sent, so no session exists that a quit before the store's retry would
// leave without its key. The next sign-in writes the key again, and the
// session it stores names the key the store holds.
TEST(DeviceKeySignInIntegrationTest, ASignInWaitsUntilItsDeviceKeyIsStored) {
  test::APIClientHarness h;
  h.secrets.failNext(Op::add, SecretStatus::interactionNotAllowed);

  EXPECT_THROW(h.client.login("ada@example.com", "pw"), std::runtime_error);
  EXPECT_TRUE(h.requestsTo("/api/login").empty());
  EXPECT_FALSE(h.client.sessionToken());
  EXPECT_FALSE(h.secrets.stored(kService, kSession));

  h.client.login("ada@example.com", "pw");
  const auto logins = h.requestsTo("/api/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(json::parse(logins[0].body).at("device_key_id"), storedKeyId(h.secrets));
  EXPECT_TRUE(h.secrets.stored(kService, kSession));
}

// The next start cannot read the device key once (no descriptor left): its
// stored session's refresh fails without a request, neither the session nor
// the key is written over, and the following refresh goes out with the
// stored key.
TEST(DeviceKeySignInIntegrationTest, ARefreshWhileTheKeyCannotBeReadKeepsTheSessionAndItsKey) {
  test::APIClientHarness h;
  h.client.login("ada@example.com", "pw");
  const std::string keyId = storedKeyId(h.secrets);
  const std::optional<std::string> session = h.secrets.stored(kService, kSession);

  test::TestExecutor executor{h.clock};
  DeviceProof* proof = nullptr;
  KeychainStore keychain{h.secrets, executor, h.dir.path(), [&proof] { return proof->fallbackEncryptionKey(); }};
  DeviceProof restartedProof{keychain, h.dir.path(), h.clock};
  proof = &restartedProof;
  APIClient restarted{h.server.url("/api"), h.http, keychain, restartedProof, h.skew, h.user, h.clock};
  h.secrets.failNext(Op::copyMatching, SecretStatus::success);  // the session
  h.secrets.failNext(Op::copyMatching, SecretStatus::fromErrno(EMFILE));
  restarted.loadPersistedSession();

  EXPECT_THROW(restarted.refresh(), std::runtime_error);
  EXPECT_TRUE(h.requestsTo("/api/auth/refresh").empty());
  EXPECT_EQ(restarted.sessionToken(), "1|AccessSecret1");
  EXPECT_EQ(storedKeyId(h.secrets), keyId);
  EXPECT_EQ(h.secrets.stored(kService, kSession), session);

  restarted.refresh();
  const auto refreshes = h.requestsTo("/api/auth/refresh");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(json::parse(refreshes[0].body).at("device_key_id"), keyId);
}

}  // namespace
}  // namespace halvora
