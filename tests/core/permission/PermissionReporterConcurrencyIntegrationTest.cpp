#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/permission/PermissionReporter.h"
#include "platform/fs/AtomicFile.h"
#include "support/APIClientHarness.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::Answer;

constexpr const char* kPath = "/api/client/permission";

// While one flush waits for the server, the others return at once and
// observe() and reset() go ahead; the flush then removes only the change it
// delivered and records it even after a reset.
TEST(PermissionReporterConcurrencyIntegrationTest, ObserveAndResetRunWhileAFlushPosts) {
  test::APIClientHarness h;
  test::Gate gate;
  h.server.handle("POST", kPath, [&](const test::Recorded&) {
    gate.pass();
    return Answer{.body = "{}"};
  });
  h.client.setSession(test::numberedSession(1));
  PermissionReporter reporter(h.dir.path(), h.client, h.clock);
  const auto stored = [&] { return json::parse(AtomicFile::read(h.dir / "permission-reports.json").value()); };

  // Phase 1: a newer change of the same permission arrives during the post.
  std::future<void> posting =
      std::async(std::launch::async, [&] { reporter.observe(Permission::inputMonitoring, true); });
  ASSERT_TRUE(gate.waitForArrivals(1));
  h.clock.advance(1s);
  reporter.flush();  // returns at once: a flush is running
  reporter.observe(Permission::inputMonitoring, false);
  reporter.observe(Permission::screenRecording, true);
  EXPECT_EQ(h.requestsTo(kPath).size(), 1u);
  gate.open();
  ASSERT_EQ(posting.wait_for(30s), std::future_status::ready);
  posting.get();

  json state = stored();
  EXPECT_EQ(state["lastReported"], (json{{"input_monitoring", true}}));
  ASSERT_EQ(state["pending"].size(), 2u);
  EXPECT_EQ(state["pending"][0]["permission"], "input_monitoring");
  EXPECT_EQ(state["pending"][0]["granted"], false);

  // The changes that arrived meanwhile go out with the next flush.
  reporter.flush();
  ASSERT_EQ(h.requestsTo(kPath).size(), 3u);
  EXPECT_EQ(stored()["pending"], json::array());

  // Phase 2: a logout resets while a post is in flight.
  test::Gate second;
  h.server.handle("POST", kPath, [&](const test::Recorded&) {
    second.pass();
    return Answer{.body = "{}"};
  });
  posting = std::async(std::launch::async, [&] { reporter.observe(Permission::accessibility, true); });
  ASSERT_TRUE(second.waitForArrivals(1));
  reporter.reset();
  second.open();
  ASSERT_EQ(posting.wait_for(30s), std::future_status::ready);
  posting.get();
  EXPECT_EQ(stored(), (json{{"lastReported", {{"accessibility", true}}}, {"pending", json::array()}}));
}

}  // namespace
}  // namespace halvora
