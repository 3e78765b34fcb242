#include "core/secure/FileSecretBackend.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/secret/SecretStatus.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

// Two agents whose single-instance locks do not meet (other runtime
// folders) share one secrets file: each is its own FileSecretBackend, with
// threads of its own. Every change is a read and a rewrite of the whole
// file, so without a lock shared through the folder one agent's rewrite
// drops what the other added meanwhile.
TEST(FileSecretBackendConcurrencyTest, AgentsSharingTheFileLoseNoChange) {
  constexpr int kAgents = 2;
  constexpr int kThreadsEach = 2;
  constexpr int kAdds = 15;
  test::TempDir dir;
  const auto file = dir / "secrets.json";
  std::vector<std::unique_ptr<FileSecretBackend>> agents;
  for (int a = 0; a < kAgents; ++a) agents.push_back(std::make_unique<FileSecretBackend>(file));

  std::latch start(kAgents * kThreadsEach);
  std::vector<std::thread> threads;
  for (int a = 0; a < kAgents; ++a) {
    for (int t = 0; t < kThreadsEach; ++t) {
      threads.emplace_back([&start, &agent = *agents[a], name = std::to_string(a) + "." + std::to_string(t)] {
        start.arrive_and_wait();
        for (int i = 0; i < kAdds; ++i) {
          EXPECT_EQ(agent.add("com.halvora.app", name + "." + std::to_string(i), "v"), SecretStatus::success);
        }
      });
    }
  }
  for (std::thread& thread : threads) thread.join();

  FileSecretBackend reader(file);
  int found = 0;
  EXPECT_EQ(reader.handOver([&found](const std::vector<FileSecretBackend::Item>& items) {
    found = static_cast<int>(items.size());
    return false;
  }), FileSecretBackend::Handover::refused);
  EXPECT_EQ(found, kAgents * kThreadsEach * kAdds);
}

}  // namespace
}  // namespace halvora
