#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tracker/screenshot/ScreenshotServiceHarness.h"

namespace halvora {
namespace {

using test::ScreenshotServiceHarness;
using namespace std::chrono_literals;

// Signs in the user `id` at the verifying server; returns the access token.
std::string signInAs(ScreenshotServiceHarness& h, std::int64_t id) {
  h.api.api.acceptLogins({{"id", id}, {"email", "user@example.com"}, {"fullname", "User"}});
  return h.api.client.login("user@example.com", "pw").accessToken;
}

// The application's sign-out: the shots are parked for their owner, then
// the session goes.
void signOut(ScreenshotServiceHarness& h, std::int64_t id) {
  h.service().parkPending(id);
  h.api.logout();
}

// Ada's upload meets a proof retry whose refresh is held at the server while
// she signs out and Bob signs in. Whatever the held refresh then answers,
// the shot is not sent under Bob's session, nobody is signed out and nothing
// is archived: the shot is parked for Ada and goes out under her session
// after her next sign-in.
TEST(ScreenshotServiceSessionChangeIntegrationTest, AShotWhoseUserSignsOutDuringItsUploadWaitsForThem) {
  constexpr std::int64_t ada = 42;
  constexpr std::int64_t bob = 7;
  const std::pair<const char*, std::optional<test::Answer>> refreshes[] = {
      {"refresh 503", test::Answer{.status = 503}},
      {"refresh 200", std::nullopt},  // the server renews Ada's tokens
      {"refresh 401", test::Answer{.status = 401}},
  };
  for (const auto& [name, refresh] : refreshes) {
    SCOPED_TRACE(name);
    ScreenshotServiceHarness h;
    const std::string adasToken = signInAs(h, ada);
    h.answerUploads([] { return 200; });
    const std::string shot = h.stageShot(h.clock.now() - 1h);
    h.api.server.script("POST", "/api/tracks/screenshot", {.status = 428, .body = R"({"remark":"proof_retry"})"});
    if (refresh) h.api.server.script("POST", "/api/auth/refresh", *refresh);
    test::Gate gate;
    std::atomic<int> refreshesSent{0};
    h.api.http.beforeSend = [&](HttpRequest& request) {
      if (request.url.ends_with("/auth/refresh") && ++refreshesSent == 1) gate.pass();
    };

    auto pass = std::async(std::launch::async, [&] { h.service().flushPending(true); });
    ASSERT_TRUE(gate.waitForArrivals(1));
    signOut(h, ada);
    const std::string bobsToken = signInAs(h, bob);
    h.service().unparkPending(bob);
    gate.open();
    pass.get();
    h.executor.runUntilIdle();  // the parking, then Bob's restore
    h.service().flushPending(true);

    EXPECT_EQ(h.uploads().size(), 1u);
    EXPECT_EQ(h.uploads()[0].header("Authorization"), "Bearer " + adasToken);
    for (const auto& request : h.api.server.requests())
      EXPECT_NE(request.header("Authorization"), "Bearer " + bobsToken) << request.path;
    EXPECT_TRUE(h.api.forcedLogouts().empty());
    EXPECT_EQ(h.api.client.sessionToken(), bobsToken);
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.rejected()).empty());
    EXPECT_EQ(ScreenshotServiceHarness::names(h.service().parkedDir(ada)),
              (std::vector<std::string>{shot + ".meta.json", shot + ".webp"}));

    signOut(h, bob);
    h.executor.runUntilIdle();
    const std::string adasNextToken = signInAs(h, ada);
    h.service().unparkPending(ada);
    h.executor.runUntilIdle();
    EXPECT_EQ(h.uploads().size(), 2u);
    EXPECT_EQ(h.uploads().back().header("Authorization"), "Bearer " + adasNextToken);
    EXPECT_EQ(h.uploadedTakenAts().back(), TimeFormat::wireText(h.clock.now() - 1h));
    EXPECT_FALSE(std::filesystem::exists(h.service().parkedDir(ada)));
    EXPECT_TRUE(ScreenshotServiceHarness::names(h.pending()).empty());
    h.api.http.beforeSend = nullptr;
  }
}

}  // namespace
}  // namespace halvora
