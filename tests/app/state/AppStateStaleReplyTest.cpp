#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/state/AppStateFixture.h"
#include "core/api/APIError.h"
#include "platform/dispatch/Spawn.h"
#include "support/Deferred.h"

namespace halvora::test {
namespace {

using AppStateStaleReplyTest = AppStateFixture;

TEST_F(AppStateStaleReplyTest, ASettingsReplyHeldAcrossAForcedLogoutChangesNothingAndEndsTheStart) {
  Deferred<std::string> settings;
  fake.getSettingsReply.thenWait(settings);
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentNameReply.always(std::string("Ada"));
  make();
  fake.log.clear();
  fake.forcedLogoutHandler("Session revoked");
  run();
  ASSERT_FALSE(state->isLoggedIn());
  fake.log.clear();
  settings.resolve(R"({"data": {"tracking_status": 0, "suspended": 1, "timezone": "Asia/Tokyo",
                      "user": {"name": "Eve", "idle_time": 60}}})");
  run();
  EXPECT_TRUE(calls().empty()) << "no engine settings, no projects, no socket, no report";
  EXPECT_TRUE(state->trackingEnabled());
  EXPECT_FALSE(state->suspended());
  EXPECT_EQ(state->orgTimezone(), "UTC");
  EXPECT_EQ(defaults.stringValue("hlvr.orgTimezone"), std::nullopt);
  EXPECT_EQ(state->userName(), "Ada");
}

TEST_F(AppStateStaleReplyTest, AForcedLogoutDuringAVoluntaryOneDoesNothingAndItsMessageNeverShows) {
  makeSignedIn();
  Deferred<void> upload;
  fake.syncPendingForLogoutReply.thenWait(upload);
  state->logout();
  run();
  EXPECT_TRUE(state->isLoggingOut());
  fake.onSocketForcedLogout("Banned");
  run();
  upload.resolve();
  run();
  EXPECT_FALSE(state->isLoggedIn());
  EXPECT_FALSE(state->isLoggingOut());
  EXPECT_EQ(state->forcedLogoutMessage(), std::nullopt);
  EXPECT_EQ(fake.log.count("clearLoginMarker"), 1u);
  EXPECT_EQ(fake.log.count("notify(Halvora"), 0u);
}

TEST_F(AppStateStaleReplyTest, ADashboardPingFailingAfterTheSessionWasClearedOpensNothing) {
  makeSignedIn();
  Deferred<std::string> ping;
  fake.getSettingsReply.thenWait(ping);
  state->openDashboard();
  run();
  state->logout();
  run();
  ping.failWith(APIError::http(401, std::nullopt));
  run();
  EXPECT_EQ(fake.log.count("openUrl"), 0u);
}

TEST_F(AppStateStaleReplyTest, ALateLoginReplyAfterAnotherSignInWritesNothing) {
  make();
  Deferred<void> first;
  fake.loginReply.thenWait(first);
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentNameReply.always(std::string("Ada"));
  spawn(state->login("ada@example.com", "pw"));
  spawn(state->login("ada@example.com", "pw"));  // answered at once
  run();
  fake.log.clear();
  first.resolve();
  run();
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(state->isBusy());
  EXPECT_TRUE(state->isLoggedIn());
}

TEST_F(AppStateStaleReplyTest, TheServersTotalArrivingAfterALogoutIsDropped) {
  makeSignedIn();
  Deferred<std::int64_t> adopted;
  fake.adoptAuthoritativeTodayReply.thenWait(adopted);
  spawn(fake.onServerToday(900));
  run();
  state->logout();
  run();
  fake.log.clear();
  adopted.resolve(900);
  run();
  EXPECT_EQ(state->todaySeconds(), 0);
  EXPECT_TRUE(calls().empty()) << "no floor rebase for the signed-out user";
}

TEST_F(AppStateStaleReplyTest, DroppingTheStateWithATaskSuspendedIsClean) {
  Deferred<std::string> settings;
  fake.getSettingsReply.thenWait(settings);
  makeSignedIn();
  std::weak_ptr<AppState> weak = state;
  state.reset();
  EXPECT_FALSE(weak.expired()) << "the start sequence holds it while it waits";
  settings.resolve("{}");
  run();
  EXPECT_TRUE(weak.expired());
  fake.log.clear();
  // Every callback of a gone state does nothing.
  fake.onTick(10, 10);
  fake.onIdle(clock.now(), 10);
  fake.onStopped();
  fake.onInAppBanner("t", "b");
  fake.forcedLogoutHandler("x");
  fake.onSessionTakeover();
  fake.onConnectionChange(true);
  spawn(fake.onServerToday(5));
  spawn(fake.onBeforeDrain());
  run();
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace halvora::test
