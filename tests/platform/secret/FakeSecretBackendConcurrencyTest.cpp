// Tests drive the fake from several threads at once (the store's callers
// and its retry); each queued fault must be answered exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret/SecretStatus.h"
#include "support/FakeSecretBackend.h"

namespace halvora::test {
namespace {

TEST(FakeSecretBackendConcurrencyTest, EveryQueuedFaultIsAnsweredOnceAcrossThreads) {
  constexpr int threads = 8;
  constexpr int rounds = 200;
  constexpr int faults = 300;
  FakeSecretBackend secrets;
  secrets.failNext(FakeSecretBackend::Operation::update, SecretStatus::interactionNotAllowed, faults);

  std::atomic<int> refused{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::string account = "account." + std::to_string(t);
      secrets.add("svc", account, "initial");
      for (int i = 0; i < rounds; ++i) {
        if (secrets.update("svc", account, std::to_string(i)) == SecretStatus::interactionNotAllowed) ++refused;
        secrets.copyMatching("svc", account);
      }
    });
  }
  for (auto& worker : workers) worker.join();

  EXPECT_EQ(refused.load(), faults);
  EXPECT_EQ(secrets.callCount(FakeSecretBackend::Operation::update), std::size_t{threads * rounds});
  EXPECT_EQ(secrets.calls().size(), std::size_t{threads * (1 + 2 * rounds)});
  EXPECT_EQ(secrets.itemCount(), std::size_t{threads});
}

}  // namespace
}  // namespace halvora::test
