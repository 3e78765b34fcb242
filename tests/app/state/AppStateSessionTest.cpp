#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "app/state/AppState.h"
#include "core/api/APIError.h"
#include "core/config/AppConfig.h"
#include "platform/http/TransportError.h"
#include "platform/json/JsonError.h"
#include "support/Deferred.h"
#include "platform/dispatch/Spawn.h"
#include "support/LogWatch.h"
#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"

namespace halvora::test {
namespace {

const Calls installation = {
    "setOnTick", "setOnBeforeDrain", "setOnServerToday", "setOnIdle", "setOnResume", "setOnStopped",
    "setOnPresencePause", "setOnPresenceResume(nil)", "setOnConnectionChange", "setOnProjectsRefresh",
    "setOnStopTracker", "setOnTaskArchived", "setOnTaskClosedElsewhere", "setOnSocketForcedLogout",
    "setOnNotification", "setOnSessionTakeover", "setOnInAppBanner", "setOnNotificationAction",
    "setOnScreenshotTaken", "setOnPermissionDenied", "setOnInputPermissionProblem", "setOnWindowPermissionProblem",
    "setOnWindowPermissionResolved", "setOnUpdateError", "setOnUpdateInstalling", "setOnOnlineRestored",
};

// After the start sequence's sync pass: the user's parked screenshots taken
// back, settings (an empty reply sets only the blur), projects (none: the
// copy is saved empty and the floor follows the server's total of 0 from the
// floor queue), live channel, platform report.
// The periodic jobs start after the live channel: the first update check,
// the time-zone observer, the first permission probe (its answers and
// reports come back after the platform report).
const Calls startTail = {
    "flush", "unparkPending(7)", "getSettings", "setBlurPercent(0)", "getProtected(projects, nil)", "queuedChunkCount",
    "sessionToken", "connectSocket(12|abc)", "checkForUpdate", "observeTimeZone", "screenshotsEnabled", "sessionToken",
    "postProtected(platform-info, true)", "reconcileRows(2026-01-15, 7, 0, 0)", "saveProjects(0, 0, 2026-01-15)",
    "hasScreenRecordingPermission", "hasInputMonitoringPermission", "observePermission(screen_recording, true)",
    "observePermission(input_monitoring, true)", "flushPermissionReports",
};

Calls concat(Calls head, const Calls& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::filesystem::path afterUpdateNote() { return AppConfig::supportDirectory() / "resume-note-after-update.txt"; }

using AppStateSessionTest = AppStateFixture;

TEST_F(AppStateSessionTest, WithoutAStoredSessionTheStartStopsAfterAskingForIt) {
  fake.currentUserId = std::nullopt;
  state = AppState::create(fake.services(), defaults, clock);
  EXPECT_EQ(calls(), installation) << "the callbacks are installed before anything runs";
  run();
  EXPECT_EQ(calls(), (Calls{"setForcedLogoutHandler", "setSessionChangedHandler", "loadPersistedSession",
                            "sortStaged(nil)", "sessionToken"}));
  EXPECT_FALSE(state->isLoggedIn());
}

TEST_F(AppStateSessionTest, AStoredSessionRunsTheWholeStartSequence) {
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentEmailReply.always(std::string("ada@example.com"));  // no name stored: the e-mail stands in
  state = AppState::create(fake.services(), defaults, clock);
  fake.log.clear();
  run();
  EXPECT_EQ(calls(), concat({"setForcedLogoutHandler", "setSessionChangedHandler", "loadPersistedSession",
                             "sortStaged(7)", "sessionToken", "currentName", "currentEmail", "unparkChunks(7)",
                             "unparkPendingTasks(7)", "recoverIfNeeded"},
                            startTail));
  EXPECT_TRUE(state->isLoggedIn());
  EXPECT_EQ(state->userName(), "ada@example.com");
}

TEST_F(AppStateSessionTest, RecoveredTimeIsToldInWholeMinutesAndTheUpdateNoteAfterIt) {
  struct Case {
    std::int64_t seconds;
    std::optional<std::string> notice;
  };
  const std::string tail = " of tracked time from the previous session was recovered and will be synced.";
  const Case cases[] = {{0, std::nullopt}, {59, "1 minute" + tail}, {60, "1 minute" + tail}, {120, "2 minutes" + tail}};
  for (const Case& c : cases) {
    FakeAppServices services(executor, clock);
    services.sessionTokenReply.always(std::string("12|abc"));
    services.recoverIfNeededReply.always(c.seconds);
    std::ofstream(afterUpdateNote()) << "Installing version 2.1.0 and restarting…";
    auto started = AppState::create(services.services(), defaults, clock);
    run();
    Calls notices;
    for (const auto& call : services.log.calls()) {
      if (call.starts_with("notify(")) notices.push_back(call);
    }
    Calls expected;
    if (c.notice) expected.push_back("notify(Session recovered, " + *c.notice + ", nil)");
    expected.push_back("notify(Halvora updated, Tracking was paused for the update — press play to resume., nil)");
    EXPECT_EQ(notices, expected) << c.seconds << " s";
    EXPECT_FALSE(std::filesystem::exists(afterUpdateNote()));
  }
}

TEST_F(AppStateSessionTest, LoginRunsTheStartSequenceAndStaysBusyUntilItsEnd) {
  make();
  fake.log.clear();
  fake.sessionTokenReply.always(std::string("12|abc"));
  fake.currentNameReply.always(std::string("Ada"));
  Deferred<std::string> report;
  fake.postProtectedReply.thenWait(report);
  LogWatch log("Login OK");
  spawn(state->login("ada@example.com", "secret"));
  run();
  EXPECT_TRUE(state->isLoggedIn());
  EXPECT_TRUE(state->isBusy()) << "busy through the whole start sequence";
  report.resolve("{}");
  run();
  EXPECT_FALSE(state->isBusy());
  EXPECT_EQ(calls(), concat({"login(ada@example.com)", "markLoggedIn", "currentName", "unparkChunks(7)",
                             "unparkPendingTasks(7)"},
                            startTail));
  EXPECT_EQ(log.entries(), (Calls{"INFO Login OK (Ada)"}));
}

// From the first change that shows the signed-in view until the project
// list is asked for, the list shows as loading, never as "No projects yet";
// a sign-out ends the loading state.
TEST_F(AppStateSessionTest, TheProjectListLoadsFromTheFirstSignedInFrame) {
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "login" : "stored session");
    FakeAppServices services(executor, clock);
    if (!interactive) services.sessionTokenReply.always(std::string("12|abc"));
    auto made = AppState::create(services.services(), defaults, clock);
    if (interactive) {
      run();  // no stored session: the login screen
      services.sessionTokenReply.always(std::string("12|abc"));
    }
    int emptyFrames = 0;
    bool asked = false;
    auto subscription = made->onChange([&] {
      for (const std::string& call : services.log.calls())
        if (call == "getProtected(projects, nil)") asked = true;
      if (made->isLoggedIn() && !made->isLoadingProjects() && !asked) ++emptyFrames;
    });
    if (interactive) spawn(made->login("ada@example.com", "secret"));
    run();
    EXPECT_TRUE(made->isLoggedIn());
    EXPECT_TRUE(asked);
    EXPECT_EQ(emptyFrames, 0);
    EXPECT_FALSE(made->isLoadingProjects()) << "the list came";
  }
}

TEST_F(AppStateSessionTest, EveryLoginFailureGivesTheOneTextAndChangesNothingElse) {
  make();
  const std::exception_ptr failures[] = {
      std::make_exception_ptr(APIError::http(401, std::string("{\"message\":\"bad\"}"))),
      std::make_exception_ptr(APIError::http(500, std::nullopt)),
      std::make_exception_ptr(APIError::noSession()),
      std::make_exception_ptr(APIError::decode()),
      std::make_exception_ptr(TransportError(TransportError::Kind::Timeout, "timed out")),
      std::make_exception_ptr(JsonError("not JSON")),
      std::make_exception_ptr(std::runtime_error("device key unavailable")),
  };
  for (const auto& failure : failures) {
    fake.log.clear();
    fake.loginReply.alwaysFail(failure);
    spawn(state->login("ada@example.com", "wrong"));
    run();
    EXPECT_EQ(state->loginError(), "Login failed. Check your credentials.");
    EXPECT_FALSE(state->isBusy());
    EXPECT_FALSE(state->isLoggedIn());
    EXPECT_EQ(calls(), (Calls{"login(ada@example.com)"}));
  }
}

// Records the moments isLoggedIn turns false into the call log.
Subscription logSignOut(AppState& state, FakeAppServices& fake) {
  return state.isLoggedIn.subscribe([&fake](const bool& in) {
    if (!in) fake.log.add("isLoggedIn=false");
  });
}

const Calls logoutCore = {
    "clearCheckpoint", "parkChunks(7)", "parkPendingTasks(7)", "parkPending(7)", "resetPermissionReports", "disconnectSocket", "setSession(nil)", "clearStoredSession",
    // The state reset: idle cleared (reminder and prompt told), then signed out.
    "updateReminder(false, false)", "hideIdlePrompt", "isLoggedIn=false",
};

TEST_F(AppStateSessionTest, AVoluntaryLogoutUploadsParksThenClearsTheSessionBeforeSigningOut) {
  makeSignedIn();
  auto watch = logSignOut(*state, fake);
  LogWatch log("Logout");
  state->logout();
  run();
  EXPECT_EQ(calls(), concat(concat({"clearLoginMarker", "allPendingTasks", "syncPendingForLogout(8000, 1500)"},
                                   logoutCore),
                            {"clearFloor", "clearOfflineCache"}));
  EXPECT_EQ(log.entries(), (Calls{"INFO Logout (forced=false)"}));
  EXPECT_FALSE(state->isLoggingOut());
  EXPECT_EQ(state->forcedLogoutMessage(), std::nullopt);
}

TEST_F(AppStateSessionTest, AForcedLogoutUploadsNothingAndTellsTheUser) {
  makeSignedIn();
  auto watch = logSignOut(*state, fake);
  fake.forcedLogoutHandler("Your account was suspended.");
  fake.onSocketForcedLogout("You were removed from the organisation.");
  run();
  EXPECT_EQ(calls(), concat(concat({"clearLoginMarker"}, logoutCore),
                            {"notify(Halvora, Your account was suspended., nil)", "clearFloor", "clearOfflineCache"}));
  EXPECT_EQ(state->forcedLogoutMessage(), "Your account was suspended.")
      << "the first trigger ran; the second found no session";
}

TEST_F(AppStateSessionTest, TheTakeoverNoticeComesFirstThenTheUploadingLogoutThenItsMessage) {
  makeSignedIn();
  auto watch = logSignOut(*state, fake);
  fake.onSessionTakeover();
  fake.onSessionTakeover();  // handled once per login
  run();
  EXPECT_EQ(calls(), concat(concat({"notify(Signed out, You signed in on another device., nil)", "clearLoginMarker",
                                    "allPendingTasks", "syncPendingForLogout(8000, 1500)"},
                                   logoutCore),
                            {"clearFloor", "clearOfflineCache"}));
  EXPECT_EQ(state->forcedLogoutMessage(),
            "You signed in on another device, so this device was signed out. Your unsynced time was uploaded first.");
}

TEST_F(AppStateSessionTest, LogoutResetsTheSessionStateAndKeepsTheRest) {
  AppState& s = makeSignedIn();
  s.missingPermissions.set({PermissionKind::automation});
  AppStateProbe::platformInfoSent(s) = true;
  s.setIsIdle(true);
  s.projects.set({ProjectItem{.id = 3, .name = "Apollo"}});
  s.selectedProjectId.set(3);
  s.setTodaySeconds(500);
  s.tasks.set({TaskItem{.id = 12, .title = "Design"}});
  s.selectedTaskId.set(12);
  s.isExpanded.set(true);
  s.taskSearch.set("des");
  s.sections.set({TaskSection{.id = 1, .name = "Todo", .position = 0, .hex = "#000000"}});
  s.sectionFilter.set(1);
  s.autoMovePrompt.set(AutoMovePrompt{.taskId = 12, .taskTitle = "Design", .section = {}});
  s.isLoadingTasks.set(true);
  AppStateProbe::projectBaseTimes(s)[3] = 100;
  AppStateProbe::taskBaseTimes(s)[12] = 40;
  AppStateProbe::embeddedTasks(s)[3] = {TaskItem{.id = 12, .title = "Design"}};
  AppStateProbe::lastTrackedProjectId(s) = 3;
  AppStateProbe::lastTrackedTaskId(s) = 12;
  AppStateProbe::lastTrackedProjectName(s) = "Apollo";
  s.trackingEnabled.set(false);
  s.suspended.set(true);
  // Kept across a logout:
  s.projectSearch.set("apo");
  s.newTaskTitle.set("draft");
  s.canManageTasks.set(true);
  s.showArchivedTasks.set(true);
  s.isMaximized.set(true);
  s.orgTimezone.set("Asia/Tokyo");

  s.logout();
  run();

  EXPECT_TRUE(s.missingPermissions().empty());
  EXPECT_FALSE(AppStateProbe::platformInfoSent(s));
  EXPECT_FALSE(s.isIdle());
  EXPECT_FALSE(s.idleClock().since());
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_TRUE(s.projects().empty());
  EXPECT_EQ(s.selectedProjectId(), std::nullopt);
  EXPECT_EQ(s.todaySeconds(), 0);
  EXPECT_TRUE(s.tasks().empty());
  EXPECT_EQ(s.selectedTaskId(), std::nullopt);
  EXPECT_FALSE(s.isExpanded());
  EXPECT_EQ(s.taskSearch(), "");
  EXPECT_TRUE(s.sections().empty());
  EXPECT_EQ(s.sectionFilter(), std::nullopt);
  EXPECT_EQ(s.autoMovePrompt(), std::nullopt);
  EXPECT_FALSE(s.isLoadingTasks());
  EXPECT_EQ(s.projectTime(3), 0);
  EXPECT_EQ(s.taskTime(12), 0);
  EXPECT_TRUE(AppStateProbe::embeddedTasks(s).empty());
  EXPECT_FALSE(s.hasResumeTarget());
  EXPECT_EQ(s.resumeTargetLabel(), "Last Project");
  EXPECT_TRUE(s.trackingEnabled());
  EXPECT_FALSE(s.suspended());

  EXPECT_EQ(s.userName(), "Ada");
  EXPECT_EQ(s.projectSearch(), "apo");
  EXPECT_EQ(s.newTaskTitle(), "draft");
  EXPECT_TRUE(s.canManageTasks());
  EXPECT_TRUE(s.showArchivedTasks());
  EXPECT_TRUE(s.isMaximized());
  EXPECT_EQ(s.orgTimezone(), "Asia/Tokyo");
}

TEST_F(AppStateSessionTest, ALogoutWhileSignedOutDoesNothing) {
  make();
  fake.log.clear();
  state->logout();
  run();
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace halvora::test
