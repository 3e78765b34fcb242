#include "core/outbox/PendingIdleQueue.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/outbox/PendingTaskQueue.h"
#include "support/APIClientHarness.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using json = nlohmann::json;
using test::Answer;

constexpr const char* kIdlePath = "/api/tracks/store-idle-track";

IdleTrackRequest idle(const std::string& label) {
  return IdleTrackRequest{.projectId = 3, .taskId = 5, .idleStartedAt = label, .idleEndedAt = label + "+"};
}

// While a drain waits for the server, a second drain returns at once without
// posting, and a report queued meanwhile is sent by the running drain.
TEST(PendingIdleQueueConcurrencyIntegrationTest, OneDrainAtATimeAndEnqueueDuringItsWait) {
  test::APIClientHarness h;
  test::Gate gate;
  h.server.handle("POST", kIdlePath, [&](const test::Recorded&) {
    gate.pass();
    return Answer{.body = "{}"};
  });
  h.client.setSession(test::numberedSession(1));
  test::TempDir support;
  PendingTaskQueue tasks(support.path(), h.clock);
  PendingIdleQueue queue(support.path(), h.client, h.user, tasks, h.clock);
  queue.enqueue(idle("R1"), 42);

  auto first = std::async(std::launch::async, [&] { queue.drain(); });
  ASSERT_TRUE(gate.waitForArrivals(1));

  auto second = std::async(std::launch::async, [&] { queue.drain(); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  queue.enqueue(idle("R2"), 42);
  gate.open();
  ASSERT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);

  std::vector<std::string> posted;
  for (const auto& request : h.requestsTo(kIdlePath)) {
    posted.push_back(json::parse(request.body).at("idle_started_at").get<std::string>());
  }
  EXPECT_EQ(posted, (std::vector<std::string>{"R1", "R2"}));
  EXPECT_FALSE(std::filesystem::exists(support.path() / "pending-idle-zelt.json"));
}

}  // namespace
}  // namespace halvora
