// The fake's own tools: injected faults and the record of calls. What it
// shares with the real store is SecretBackendContractIntegrationTest.
#include <gtest/gtest.h>

#include "platform/secret/SecretStatus.h"
#include "support/FakeSecretBackend.h"

namespace halvora::test {
namespace {

using Operation = FakeSecretBackend::Operation;

const std::string service = "com.halvora.app";

TEST(FakeSecretBackendTest, QueuedFaultsAnswerInOrderAndLeaveTheStoreAlone) {
  FakeSecretBackend secrets;
  secrets.seed(service, "auth.session", "old");
  secrets.failNext(Operation::update, SecretStatus::interactionNotAllowed, 2);
  secrets.failNext(Operation::update, SecretStatus::success);
  secrets.failNext(Operation::update, -34018);

  EXPECT_EQ(secrets.update(service, "auth.session", "a"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(secrets.copyMatching(service, "auth.session").data, "old") << "faults belong to one operation";
  EXPECT_EQ(secrets.update(service, "auth.session", "b"), SecretStatus::interactionNotAllowed);
  EXPECT_EQ(secrets.stored(service, "auth.session"), "old");
  EXPECT_EQ(secrets.update(service, "auth.session", "c"), SecretStatus::success);
  EXPECT_EQ(secrets.stored(service, "auth.session"), "c");
  EXPECT_EQ(secrets.update(service, "auth.session", "d"), -34018);
  EXPECT_EQ(secrets.update(service, "auth.session", "e"), SecretStatus::success);
  EXPECT_EQ(secrets.stored(service, "auth.session"), "e");
}

TEST(FakeSecretBackendTest, FailAllAnswersEveryOperationUntilCleared) {
  FakeSecretBackend secrets;
  secrets.seed(service, "auth.session", "kept");
  secrets.failNext(Operation::add, SecretStatus::duplicateItem);
  secrets.failAll(SecretStatus::notAvailable);

  auto read = secrets.copyMatching(service, "auth.session");
  EXPECT_EQ(read.status, SecretStatus::notAvailable);
  EXPECT_FALSE(read.data);
  EXPECT_EQ(secrets.update(service, "auth.session", "x"), SecretStatus::notAvailable);
  EXPECT_EQ(secrets.add(service, "device.key", "x"), SecretStatus::notAvailable);
  EXPECT_EQ(secrets.remove(service, "auth.session"), SecretStatus::notAvailable);
  EXPECT_EQ(secrets.stored(service, "auth.session"), "kept");
  EXPECT_EQ(secrets.itemCount(), 1u);

  secrets.clearFaults();
  EXPECT_EQ(secrets.add(service, "device.key", "x"), SecretStatus::success) << "clearFaults drops queued faults";
}

TEST(FakeSecretBackendTest, RecordsEveryCallWithItsAnswer) {
  FakeSecretBackend secrets;
  secrets.failNext(Operation::update, SecretStatus::interactionNotAllowed);
  secrets.update(service, "auth.session", "first");
  secrets.add(service, "auth.session", "second");
  secrets.copyMatching(service, "auth.session");
  secrets.remove(service, "auth.session");

  auto calls = secrets.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].operation, Operation::update);
  EXPECT_EQ(calls[0].data, "first");
  EXPECT_EQ(calls[0].status, SecretStatus::interactionNotAllowed);
  EXPECT_EQ(calls[1].operation, Operation::add);
  EXPECT_EQ(calls[1].service, service);
  EXPECT_EQ(calls[1].account, "auth.session");
  EXPECT_EQ(calls[1].data, "second");
  EXPECT_EQ(calls[1].status, SecretStatus::success);
  EXPECT_EQ(calls[2].operation, Operation::copyMatching);
  EXPECT_EQ(calls[3].operation, Operation::remove);
  EXPECT_EQ(secrets.callCount(Operation::update), 1u);
  EXPECT_EQ(secrets.callCount(Operation::add), 1u);
}

}  // namespace
}  // namespace halvora::test
