#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/state/AppStateFixture.h"
#include "core/api/APIError.h"
#include "core/config/AppConfig.h"
#include "platform/dispatch/Spawn.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

class AppStateDashboardTest : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }
};

// The address holds the token, so it goes the way that keeps it off command lines.
TEST_F(AppStateDashboardTest, TheSecretLinkCarriesTheReversedUnpaddedTokenAndTheLogOnlyItsId) {
  LogWatch log("openDashboard");
  state->openDashboard();
  run();
  // base64url("console:12|abc") = "Y29uc29sZToxMnxhYmM" (its "=" dropped), reversed.
  EXPECT_EQ(calls(), (Calls{"getSettings", "sessionToken",
                            "openSecretUrl(" + AppConfig::dashboardAuthURL() + "?request=MmYhxnMxoTZs92cu92Y)"}));
  const auto entries = log.entries();
  EXPECT_EQ(entries, (Calls{"INFO openDashboard: session ping ok", "INFO openDashboard: handshake with token id 12"}));
  for (const auto& entry : entries) EXPECT_EQ(entry.find("abc"), std::string::npos);
}

TEST_F(AppStateDashboardTest, AFailedPingGoesOnOnlyWithASessionLeft) {
  LogWatch log("openDashboard: session ping failed");
  fake.getSettingsReply.thenFailWith(APIError::http(503, std::nullopt));
  fake.sessionTokenReply.always(std::string("nobar"));
  state->openDashboard();
  run();
  EXPECT_EQ(calls().back().rfind("openSecretUrl(", 0), 0u);
  EXPECT_EQ(log.entries().size(), 1u);
  fake.getSettingsReply.thenFailWith(APIError::http(401, std::nullopt));
  fake.sessionTokenReply.always(std::nullopt);
  state->openDashboard();
  run();
  EXPECT_EQ(calls(), (Calls{"getSettings", "sessionToken"}));
}

TEST_F(AppStateDashboardTest, ThePlatformReportGoesOncePerSignInWithItsGoldenBody) {
  // Made at sign-in by makeSignedIn().
  ASSERT_EQ(fake.postedBodies.size(), 1u);
  EXPECT_EQ(fake.postedBodies[0], nlohmann::json::parse(R"({
    "platformInfo": {"platform": "darwin", "type": "Darwin", "appVersion": ")" + AppConfig::appVersion() + R"(",
      "os": {"platform": "darwin", "release": "Debian GNU/Linux 12 (bookworm), kernel 6.1.0", "arch": "x86_64",
             "hostname": "desk-7", "cpus": 8, "totalmem": 17179869184}},
    "is_tracker_app": true})"));
  spawn(state->reportPlatformInfo());
  run();
  EXPECT_TRUE(calls().empty()) << "sent already in this sign-in";
}

TEST_F(AppStateDashboardTest, AFailedReportIsNotRetriedWithinTheSignIn) {
  state->logout();
  run();
  fake.postProtectedReply.thenFailWith(APIError::http(500, std::nullopt));
  LogWatch log("platform-info");
  spawn(state->login("ada@example.com", "pw"));
  run();
  executor.advance(std::chrono::hours(1));
  EXPECT_EQ(fake.log.count("postProtected(platform-info"), 1u);
  EXPECT_EQ(log.entries(), (Calls{"ERROR platform-info failed: " + std::string(APIError::http(500, std::nullopt).what())}));
}

}  // namespace
}  // namespace halvora::test
