#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/config/AppConfig.h"
#include "core/permission/PermissionReporter.h"
#include "core/store/StoreFile.h"
#include "platform/fs/AtomicFile.h"
#include "platform/time/TimeFormat.h"
#include "support/APIClientHarness.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::Answer;

constexpr const char* kPath = "/api/client/permission";

class PermissionReporterIntegrationTest : public ::testing::Test {
 protected:
  PermissionReporterIntegrationTest() {
    h.server.handle("POST", kPath, [](const test::Recorded&) { return Answer{.body = "{}"}; });
    h.client.setSession(test::numberedSession(1));
  }

  PermissionReporter& reporter() {
    if (!reporter_) reporter_ = std::make_unique<PermissionReporter>(h.dir.path(), h.client, h.clock);
    return *reporter_;
  }

  // The next `count` posts fail with `answer`.
  void failNext(int count, Answer answer = {.status = 503}) {
    for (int i = 0; i < count; ++i) h.server.script("POST", kPath, answer);
  }

  // The bodies posted so far.
  std::vector<json> posts() const {
    std::vector<json> bodies;
    for (const auto& request : h.requestsTo(kPath)) bodies.push_back(json::parse(request.body));
    return bodies;
  }
  // "<permission>=<granted>" of each post, in order.
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    for (const json& body : posts())
      out.push_back(body["permission"].get<std::string>() + "=" + (body["granted"].get<bool>() ? "1" : "0"));
    return out;
  }

  fs::path file() const { return h.dir / "permission-reports.json"; }
  json stored() const { return json::parse(AtomicFile::read(file()).value()); }

  test::APIClientHarness h;

 private:
  std::unique_ptr<PermissionReporter> reporter_;
};

TEST_F(PermissionReporterIntegrationTest, FirstObservationIsReportedOnceAndRepeatsStayQuiet) {
  h.clock.advance(1500ms);  // 10:00:01.5: the wire time keeps whole seconds
  reporter().observe(Permission::inputMonitoring, true);

  const std::vector<json> bodies = posts();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], (json{{"permission", "input_monitoring"},
                             {"granted", true},
                             {"platform", "macos"},
                             {"app_version", AppConfig::appVersion()},
                             {"occurred_at", "2026-01-15T10:00:01Z"}}));
  const auto request = h.requestsTo(kPath).at(0);
  EXPECT_EQ(request.header("Authorization"), "Bearer " + test::numberedSession(1).accessToken);
  EXPECT_TRUE(request.header("X-Device-Proof").has_value());
  EXPECT_EQ(stored(), (json{{"lastReported", {{"input_monitoring", true}}}, {"pending", json::array()}}));
  EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // The permission watch asks every 20 s; nothing changed, nothing is sent.
  for (int i = 0; i < 3; ++i) {
    h.clock.advance(20s);
    reporter().observe(Permission::inputMonitoring, true);
    reporter().flush();
  }
  EXPECT_EQ(posts().size(), 1u);

  // A new launch reads what was reported and stays quiet too.
  PermissionReporter relaunched(h.dir.path(), h.client, h.clock);
  relaunched.observe(Permission::inputMonitoring, true);
  relaunched.observe(Permission::screenRecording, false);
  EXPECT_EQ(posted(), (std::vector<std::string>{"input_monitoring=1", "screen_recording=0"}));
  EXPECT_TRUE(h.reportKinds().empty());
}

TEST_F(PermissionReporterIntegrationTest, FailedPostsBackOffExponentiallyUntilOneSucceeds) {
  failNext(8);
  reporter().observe(Permission::inputMonitoring, true);  // failure 1
  ASSERT_EQ(posts().size(), 1u);
  // The entry waits in the file, which a failure does not rewrite.
  EXPECT_EQ(stored()["pending"].size(), 1u);

  std::size_t expected = 1;
  for (const std::chrono::seconds delay : {60s, 120s, 240s, 480s, 960s, 1920s, 3600s, 3600s}) {
    SCOPED_TRACE(delay.count());
    h.clock.advance(delay - 1s);
    reporter().flush();
    EXPECT_EQ(posts().size(), expected) << "sent before its back-off ended";
    h.clock.advance(1s);
    reporter().flush();
    EXPECT_EQ(posts().size(), ++expected);
  }
  // The last attempt was delivered.
  EXPECT_EQ(stored(), (json{{"lastReported", {{"input_monitoring", true}}}, {"pending", json::array()}}));

  // A success starts the count afresh: the next failure waits 60 s.
  failNext(1);
  reporter().observe(Permission::inputMonitoring, false);
  h.clock.advance(59s);
  reporter().flush();
  EXPECT_EQ(posts().size(), expected + 1);
  h.clock.advance(1s);
  reporter().flush();
  EXPECT_EQ(posts().size(), expected + 2);
  EXPECT_EQ(stored()["lastReported"], (json{{"input_monitoring", false}}));
  EXPECT_TRUE(h.reportKinds().empty());  // failed posts are not error reports
}

TEST_F(PermissionReporterIntegrationTest, FirstFailureWaitsByItsKind) {
  struct Case {
    const char* name;
    Answer answer;
    std::chrono::seconds wait;
  };
  const Case cases[] = {
      {"server error", {.status = 503}, 60s},
      {"no such endpoint: an hour at once", {.status = 404}, 3600s},
      {"connection dropped", {.drop = true}, 60s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    PermissionReporter fresh(folder.path(), h.client, h.clock);
    const std::size_t before = posts().size();
    h.server.script("POST", kPath, c.answer);
    fresh.observe(Permission::screenRecording, true);
    h.clock.advance(c.wait - 1s);
    fresh.flush();
    EXPECT_EQ(posts().size(), before + 1);
    h.clock.advance(1s);
    fresh.flush();
    EXPECT_EQ(posts().size(), before + 2);
  }
}

TEST_F(PermissionReporterIntegrationTest, WithoutASessionNothingIsPostedAndNoBackOffRecorded) {
  h.logout();
  reporter().observe(Permission::inputMonitoring, true);
  reporter().flush();
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(stored()["pending"].size(), 1u);

  // Signed in again, the very next flush sends it.
  h.client.setSession(test::numberedSession(1));
  reporter().flush();
  EXPECT_EQ(posted(), std::vector<std::string>{"input_monitoring=1"});
  EXPECT_EQ(stored()["pending"], json::array());
}

TEST_F(PermissionReporterIntegrationTest, AChangeBackToTheReportedValueLeavesTheWaitingOneToBeDelivered) {
  reporter().observe(Permission::inputMonitoring, true);
  // Revoked while the server cannot be reached.
  failNext(1);
  reporter().observe(Permission::inputMonitoring, false);
  // Granted again before that was delivered: the server already has "true",
  // so nothing is recorded and the waiting "false" stays.
  reporter().observe(Permission::inputMonitoring, true);
  ASSERT_EQ(stored()["pending"].size(), 1u);
  EXPECT_EQ(stored()["pending"][0]["granted"], false);

  h.clock.advance(60s);
  reporter().flush();
  reporter().observe(Permission::inputMonitoring, true);
  EXPECT_EQ(posted(), (std::vector<std::string>{"input_monitoring=1", "input_monitoring=0", "input_monitoring=0",
                                                "input_monitoring=1"}));
  EXPECT_EQ(stored(), (json{{"lastReported", {{"input_monitoring", true}}}, {"pending", json::array()}}));
}

TEST_F(PermissionReporterIntegrationTest, OneChangeWaitsPerPermissionAndAtMostFiftyInAll) {
  h.logout();  // everything waits
  reporter().observe(Permission::screenRecording, false);
  h.clock.advance(1s);
  reporter().observe(Permission::inputMonitoring, true);
  h.clock.advance(1s);
  reporter().observe(Permission::screenRecording, true);
  reporter().observe(Permission::screenRecording, true);  // already waiting
  std::vector<std::string> waiting;
  const json state = stored();
  for (const json& entry : state["pending"])
    waiting.push_back(entry["permission"].get<std::string>() + "=" + (entry["granted"].get<bool>() ? "1" : "0"));
  EXPECT_EQ(waiting, (std::vector<std::string>{"input_monitoring=1", "screen_recording=1"}));
  EXPECT_EQ(stored()["pending"][1]["occurredAt"], TimeFormat::secondsSince2001(h.clock.now()));

  // A file holding more than 50 (written by hand) is cut to its newest 50 at
  // the next recorded change.
  test::TempDir folder;
  json pending = json::array();
  for (int i = 0; i < 60; ++i)
    pending.push_back({{"permission", "p" + std::to_string(i)}, {"granted", true}, {"occurredAt", 1000.0 + i}});
  ASSERT_TRUE(
      StoreFile::save(folder / "permission-reports.json", {{"lastReported", json::object()}, {"pending", pending}}));
  PermissionReporter crowded(folder.path(), h.client, h.clock);
  crowded.observe(Permission::notifications, true);
  const json kept = json::parse(AtomicFile::read(folder / "permission-reports.json").value())["pending"];
  ASSERT_EQ(kept.size(), PermissionReporter::maxPending);
  EXPECT_EQ(kept[0]["permission"], "p11");
  EXPECT_EQ(kept[49]["permission"], "notifications");
}

TEST_F(PermissionReporterIntegrationTest, ResetForgetsEverythingSoTheNextUserReportsAgain) {
  reporter().observe(Permission::inputMonitoring, true);
  failNext(1);
  reporter().observe(Permission::screenRecording, true);  // fails: waits, back-off running

  reporter().reset();
  EXPECT_EQ(stored(), (json{{"lastReported", json::object()}, {"pending", json::array()}}));

  // The back-off outlives the reset: the repeated observation waits for it.
  reporter().observe(Permission::inputMonitoring, true);
  EXPECT_EQ(posts().size(), 2u);
  h.clock.advance(60s);
  reporter().flush();
  EXPECT_EQ(posted(), (std::vector<std::string>{"input_monitoring=1", "screen_recording=1", "input_monitoring=1"}));
}

TEST_F(PermissionReporterIntegrationTest, UndecodableFileStartsEmptyAndIsKeptAside) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"no \"pending\" key", R"({"lastReported":{"input_monitoring":true}})"},
      {"no \"lastReported\" key", R"({"pending":[]})"},
      {"mistyped entry",
       R"({"lastReported":{"input_monitoring":true},"pending":[{"permission":"x","granted":1,"occurredAt":3}]})"},
      {"not JSON", "{oops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir folder;
    const fs::path file = folder / "permission-reports.json";
    std::ofstream(file) << c.content;
    PermissionReporter loaded(folder.path(), h.client, h.clock);
    const std::size_t before = posts().size();

    // Nothing counts as reported: the observation goes out.
    loaded.observe(Permission::inputMonitoring, true);
    EXPECT_EQ(posts().size(), before + 1);
    EXPECT_EQ(AtomicFile::read(StoreFile::corruptCopyPath(file, h.clock.now())), c.content);
  }
}

}  // namespace
}  // namespace halvora
