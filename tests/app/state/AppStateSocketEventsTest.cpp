#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>
#include <string>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Milliseconds since 1970 of the fake clock's reading plus `ahead`.
double msFromNow(FakeClock& clock, seconds ahead) {
  return std::chrono::duration<double, std::milli>((clock.now() + ahead).time_since_epoch()).count();
}

class AppStateSocketEventsTest : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }
  // Task 12 of project 3 runs.
  void tracking() {
    AppStateProbe::runTimer(*state, 3, 12, 0);
    fake.log.clear();
  }
  Calls notices() {
    Calls found;
    for (const auto& call : calls()) {
      if (call.starts_with("notify(")) found.push_back(call);
    }
    return found;
  }
  void notification(const std::string& type, const std::string& title = "T", const std::string& body = "B",
                    std::optional<std::string> action = std::nullopt) {
    fake.onNotification(type, title, body, action);
    run();
  }
};

TEST_F(AppStateSocketEventsTest, EventsForATaskThatIsNotRunningChangeNothing) {
  fake.onTaskArchived(12, "Write");  // no timer at all
  run();
  tracking();
  fake.onTaskArchived(7, "Other");
  fake.onTaskClosedElsewhere(7, "Other");
  run();
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(state->isTracking());
}

TEST_F(AppStateSocketEventsTest, ArchivingOrClosingTheRunningTaskStopsTheTimerAndSaysSo) {
  tracking();
  fake.onTaskArchived(12, "Write the report");
  run();
  const Calls archived = calls();
  EXPECT_FALSE(state->isTracking());
  EXPECT_NE(std::find(archived.begin(), archived.end(), "emitPause"), archived.end());
  EXPECT_EQ(archived.back(), "notify(Task archived, \"Write the report\" was archived. Tracking has been paused., nil)");

  tracking();
  fake.onTaskClosedElsewhere(12, "Write the report");
  run();
  EXPECT_FALSE(state->isTracking());
  EXPECT_EQ(notices(), (Calls{"notify(Task completed, \"Write the report\" was marked as completed. Tracking has "
                              "been paused., nil)"}));
}

TEST_F(AppStateSocketEventsTest, TheCompletionNoticeRightAfterACompletionStopIsDroppedOnceLaterOnesShow) {
  tracking();
  fake.onTaskClosedElsewhere(12, "Write");
  run();
  calls();
  clock.advance(milliseconds(500));
  notification("BOARD_TASK_COMPLETED", "Done", "Ada completed Write");
  EXPECT_TRUE(notices().empty()) << "one notice for one completion";
  notification("BOARD_TASK_COMPLETED", "Done", "Ada completed Write");
  EXPECT_EQ(notices(), (Calls{"notify(Done, Ada completed Write, nil)"})) << "the stamp was used up";

  tracking();
  fake.onTaskClosedElsewhere(12, "Write");
  run();
  calls();
  clock.advance(seconds(5));
  notification("BOARD_TASK_COMPLETED", "Done", "late");
  clock.advance(seconds(5));
  notification("BOARD_TASK_COMPLETED", "Done", "later");
  EXPECT_EQ(notices(), (Calls{"notify(Done, late, nil)", "notify(Done, later, nil)"}))
      << "a stamp older than 2 s is kept and drops nothing";
}

TEST_F(AppStateSocketEventsTest, EachPreferenceSilencesOnlyItsOwnType) {
  using Prefs = AppServiceSeam::NotifyPreferences;
  struct Case {
    std::string type;
    bool Prefs::*gate;
  };
  const Case cases[] = {{"PROJECT_ASSIGNED", &Prefs::projectAssign},
                        {"PROJECT_UNASSIGNED", &Prefs::projectUnassign},
                        {"TASK_ASSIGNED", &Prefs::taskAssign},
                        {"TASK_UNASSIGNED", &Prefs::taskUnassign},
                        {"BOARD_TASK_COMPLETED", &Prefs::taskCompleted}};
  const std::string all[] = {"PROJECT_ASSIGNED", "PROJECT_UNASSIGNED", "TASK_ASSIGNED", "TASK_UNASSIGNED",
                             "BOARD_TASK_COMPLETED", "task_assigned", "SOMETHING_NEW"};
  for (const Case& c : cases) {
    fake.preferences = Prefs{};
    fake.preferences.*c.gate = false;
    for (const std::string& type : all) notification(type, type, "body");
    Calls expected;
    for (const std::string& type : all) {
      if (type != c.type) expected.push_back("notify(" + type + ", body, nil)");
    }
    EXPECT_EQ(notices(), expected) << c.type << " off; lower case and unknown types have no gate";
  }
}

TEST_F(AppStateSocketEventsTest, AnUpdateEventAlwaysShowsAndStartsACheck) {
  fake.preferences = {false, false, false, false, false};
  notification("APP_UPDATE", "Update available", "Version 2.1", "update:check-now");
  EXPECT_EQ(calls(), (Calls{"checkForUpdate", "notifyPreferences",
                            "notify(Update available, Version 2.1, update:check-now)"}));
  // The check starts even when the notice is gated off.
  notification("TASK_ASSIGNED", "x", "y", "update:check-now");
  EXPECT_EQ(calls(), (Calls{"checkForUpdate", "notifyPreferences"}));
}

TEST_F(AppStateSocketEventsTest, BadLiveInputIsPassedOnAsPlainTextWithoutACrash) {
  const std::string html = "<b>Boss</b> <script>alert(1)</script> & \"friends\"";
  const std::string controls = std::string("line\x01\x1b[31m\r\nnext\0end", 20);
  const std::string huge(100 * 1024, 'x');
  for (const std::string& text : {html, controls, huge, std::string()}) {
    notification("TASK_ASSIGNED", text, text);
    const Calls made = notices();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], "notify(" + text + ", " + text + ", nil)") << "unchanged";
  }
  tracking();
  fake.onTaskArchived(12, huge + controls);
  run();
  EXPECT_EQ(notices().size(), 1u);
}

class AppStateConnectivityTest : public AppStateSocketEventsTest {
 protected:
  void SetUp() override {
    AppStateSocketEventsTest::SetUp();
    fake.randomDraws = {5};
    fake.sessionExpiresAtMsReply.always(msFromNow(clock, seconds(3600)));
  }
  // The calls of the connectivity runs, without those of the permission
  // watch the sign-in started (time passes here).
  Calls calls() {
    Calls kept;
    for (auto& call : AppStateSocketEventsTest::calls()) {
      const bool watch = call == "screenshotsEnabled" || call.starts_with("has") || call.find("Permission") != std::string::npos;
      if (!watch) kept.push_back(std::move(call));
    }
    return kept;
  }
  // What the run does after its wait, with a session still valid.
  static Calls afterWait() {
    return {"sessionExpiresAtMs", "allPendingTasks", "syncNow(7000)", "getProtected(projects, nil)",
            "queuedChunkCount", "reconcileRows(2026-01-15, 7, 0, 0)", "saveProjects(0, 0, 2026-01-15)"};
  }
};

TEST_F(AppStateConnectivityTest, ASecondReturnWithinSixtySecondsIsTurnedAwayEvenDuringTheWait) {
  fake.onOnlineRestored();
  run();
  EXPECT_EQ(calls(), (Calls{"random(0, 14)"}));
  executor.advance(seconds(3));
  fake.onOnlineRestored();  // during the 5 s wait
  executor.advance(seconds(2));
  EXPECT_EQ(calls(), afterWait());
  executor.advance(seconds(55));  // exactly 60 s after the first: still the same outage
  fake.onOnlineRestored();
  run();
  EXPECT_TRUE(calls().empty());
  executor.advance(seconds(1));
  fake.onOnlineRestored();
  run();
  Calls again = afterWait();
  again.insert(again.begin(), "random(0, 14)");
  EXPECT_EQ(calls(), again) << "waited 0 s once the draws are used up";
}

TEST_F(AppStateConnectivityTest, TheTokenIsRenewedFirstOnlyWhenItExpiresWithinFiveMinutesOrIsUnknown) {
  struct Case {
    std::optional<seconds> expiresIn;
    bool renewed;
  };
  const Case cases[] = {{seconds(240), true}, {seconds(600), false}, {std::nullopt, true}, {seconds(-60), true}};
  for (const Case& c : cases) {
    fake.randomDraws = {0};
    fake.sessionExpiresAtMsReply.then(c.expiresIn ? std::optional<double>(msFromNow(clock, *c.expiresIn))
                                                   : std::nullopt);
    LogWatch watch("Connectivity restored");
    fake.onOnlineRestored();
    run();
    Calls expected = {"random(0, 14)", "sessionExpiresAtMs"};
    if (c.renewed) expected.insert(expected.end(), {"sessionToken", "refresh"});
    Calls rest = afterWait();
    expected.insert(expected.end(), rest.begin() + 1, rest.end());
    EXPECT_EQ(calls(), expected);
    EXPECT_EQ(watch.entries(),
              std::vector<std::string>{std::string("INFO Connectivity restored — syncing, re-fetching data") +
                                       (c.renewed ? " (token due — refreshing)" : " (token still valid — no rotation)")});
    clock.advance(seconds(61));
  }
}

TEST_F(AppStateConnectivityTest, AFailedRenewalOrNoTokenStillUploadsAndReloads) {
  fake.sessionExpiresAtMsReply.always(std::nullopt);
  fake.refreshReply.thenFailWith(std::runtime_error("offline"));
  fake.onOnlineRestored();
  executor.advance(seconds(5));
  Calls expected = {"random(0, 14)", "sessionExpiresAtMs", "sessionToken", "refresh"};
  Calls rest = afterWait();
  expected.insert(expected.end(), rest.begin() + 1, rest.end());
  EXPECT_EQ(calls(), expected);

  clock.advance(seconds(61));
  fake.sessionTokenReply.then(std::nullopt);
  fake.randomDraws = {0};
  fake.onOnlineRestored();
  run();
  expected.erase(std::find(expected.begin(), expected.end(), "refresh"));
  EXPECT_EQ(calls(), expected) << "no token: nothing to renew";
}

TEST_F(AppStateConnectivityTest, ASignOutDuringTheWaitStopsTheRunAndSignedOutNothingStarts) {
  fake.onOnlineRestored();
  run();
  state->logout();
  run();
  calls();
  executor.advance(seconds(5));
  EXPECT_TRUE(calls().empty()) << "nothing uploaded or loaded";
  clock.advance(seconds(120));
  fake.onOnlineRestored();
  run();
  EXPECT_TRUE(calls().empty()) << "signed out: not even a draw";
}

}  // namespace
}  // namespace halvora::test
