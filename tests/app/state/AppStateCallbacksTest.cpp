#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "platform/dispatch/Spawn.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

using std::chrono::seconds;

// The fake's clock starts on 2026-01-15 (UTC, the default zone).
const std::string today = "2026-01-15";

class AppStateCallbacksTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    defaults.set("hlvr.lastActiveDay", today);
  }
  void tick(std::int64_t shown, std::int64_t credited) {
    fake.onTick(shown, credited);
    run();
  }
  // A running timer on project 3, task 12 that started at 90 s today.
  void tracking() {
    AppStateProbe::trackingProjectId(*state) = 3;
    AppStateProbe::trackingTaskId(*state) = 12;
    AppStateProbe::trackingStartToday(*state) = 90;
    AppStateProbe::projectBaseTimes(*state)[3] = 1000;
    AppStateProbe::taskBaseTimes(*state)[12] = 200;
    state->setIsTracking(true);
    fake.log.clear();
  }
};

TEST_F(AppStateCallbacksTest, TicksChangeOnlyTheClockUntilFiveMoreSecondsAreCredited) {
  int stateChanges = 0;
  int clockChanges = 0;
  auto onState = state->onChange([&] { ++stateChanges; });
  auto onClock = state->clock().onChange([&] { ++clockChanges; });
  tick(100, 100);
  EXPECT_EQ(calls(), (Calls{"bumpScoped(2026-01-15, 7, 100, nil, 0, nil, 0)"}));
  for (std::int64_t credited = 101; credited <= 104; ++credited) tick(credited, credited);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(state->todaySeconds(), 104);
  tick(106, 105);
  EXPECT_EQ(calls(), (Calls{"bumpScoped(2026-01-15, 7, 105, nil, 0, nil, 0)"}));
  EXPECT_EQ(AppStateProbe::lastFloorPersistSec(*state), 105);
  EXPECT_EQ(state->todaySeconds(), 106);
  EXPECT_EQ(stateChanges, 0) << "a tick announces nothing on the state object";
  EXPECT_EQ(clockChanges, 6);
}

TEST_F(AppStateCallbacksTest, ARunningTimerWritesItsProjectAndTaskFloors) {
  tracking();
  tick(105, 105);
  EXPECT_EQ(calls(), (Calls{"bumpScoped(2026-01-15, 7, 105, 3, 1015, 12, 215)"}));
}

TEST_F(AppStateCallbacksTest, NoFloorWriteOutsideTheStoredActiveDayDuringARolloverOrAfterALowerValue) {
  defaults.remove("hlvr.lastActiveDay");
  tick(100, 100);
  defaults.set("hlvr.lastActiveDay", "2026-01-14");
  tick(110, 110);
  defaults.set("hlvr.lastActiveDay", today);
  AppStateProbe::rolloverInProgress(*state) = true;
  tick(120, 120);
  AppStateProbe::rolloverInProgress(*state) = false;
  EXPECT_TRUE(calls().empty());
  tick(130, 130);
  EXPECT_EQ(calls().size(), 1u);
  tick(50, 50);  // below the last write: waits until it has grown by 5 again
  tick(134, 134);
  EXPECT_TRUE(calls().empty());
}

TEST_F(AppStateCallbacksTest, TheServersTotalIsTakenOnlyWithAtMostOneChunkWaiting) {
  state->setTodaySeconds(700);
  for (std::size_t queued : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    fake.queuedChunkCountReply.always(queued);
    fake.adoptAuthoritativeTodayReply.always(480 + static_cast<std::int64_t>(queued));
    spawn(fake.onServerToday(500));
    run();
    if (queued > 1) {
      EXPECT_EQ(calls(), (Calls{"queuedChunkCount"}));
      EXPECT_EQ(state->todaySeconds(), 481) << "kept";
    } else {
      const std::string adopted = std::to_string(480 + queued);
      EXPECT_EQ(calls(), (Calls{"queuedChunkCount", "adoptAuthoritativeToday(500)",
                                "rebase(2026-01-15, 7, " + adopted + ")"}));
      EXPECT_EQ(state->todaySeconds(), 480 + static_cast<std::int64_t>(queued));
      EXPECT_EQ(AppStateProbe::lastFloorPersistSec(*state), 0);
    }
  }
}

TEST_F(AppStateCallbacksTest, IdleStartPausesAtOnceThenActivatesBeforeShowingThePromptAndRebasesTheFloor) {
  tracking();
  const WallTime idleStart = clock.now() - seconds(180);
  fake.onIdle(idleStart, 3600);
  EXPECT_EQ(calls(), (Calls{"emitPause"})) << "the pause goes out before the task runs";
  run();
  // The running part up to the idle start: 3600 - 90.
  // Activated first: the prompt shown after it keeps the front and the focus.
  EXPECT_EQ(calls(), (Calls{"activateApplication", "updateReminder(true, true)", "showIdlePrompt",
                            "rebaseScoped(2026-01-15, 7, 3600, 3, 4510, 12, 3710)"}));
  EXPECT_TRUE(state->isIdle());
  EXPECT_EQ(state->todaySeconds(), 3600);
  EXPECT_EQ(state->idleClock().seconds(), 180);
}

TEST_F(AppStateCallbacksTest, ResumingTellsHowMuchIdleTimeWasLeftOutUnlessNone) {
  tracking();
  fake.onIdle(clock.now() - seconds(185), 3600);
  run();
  fake.log.clear();
  fake.onResume();
  run();
  EXPECT_EQ(calls(), (Calls{"notify(Idle time removed, 3m 5s of idle time was not counted., nil)",
                            "updateReminder(true, false)", "hideIdlePrompt", "updateReminder(true, false)",
                            "hideIdlePrompt", "emitPlay(3, 12, nil, nil)"}));
  EXPECT_FALSE(state->idleClock().since());

  fake.onIdle(clock.now(), 3600);  // the counter never ticked
  run();
  fake.log.clear();
  fake.onStopped();
  EXPECT_EQ(calls(), (Calls{"emitPause"}));
  run();
  // Then the bookkeeping of the stop: not tracking, not idle.
  EXPECT_EQ(calls(), (Calls{"updateReminder(true, false)", "hideIdlePrompt", "updateReminder(false, false)",
                            "hideIdlePrompt", "updateReminder(false, false)", "hideIdlePrompt"}));
  EXPECT_EQ(state->projectTime(3), 1000 + 3600 - 90) << "the running part folded into the base";
}

TEST_F(AppStateCallbacksTest, TheUpdateNoteIsWrittenOnlyWhileTracking) {
  const auto note = AppConfig::supportDirectory() / "resume-note-after-update.txt";
  const std::string message = "Installing version 2.1.0 and restarting…\nFaster sync";
  fake.onUpdateInstalling(message);
  run();
  EXPECT_FALSE(std::filesystem::exists(note));
  EXPECT_EQ(state->banner()->title, "Update");
  tracking();
  fake.onUpdateInstalling(message);
  run();
  std::ifstream in(note, std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), message);
  EXPECT_EQ(std::filesystem::status(note).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(state->banner()->body, message);
  std::filesystem::remove(note);

  // A link planted at the name is not followed.
  const auto elsewhere = note.parent_path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "theirs";
  std::filesystem::create_symlink(elsewhere, note);
  fake.onUpdateInstalling(message);
  run();
  std::stringstream kept;
  kept << std::ifstream(elsewhere).rdbuf();
  EXPECT_EQ(kept.str(), "theirs");
  EXPECT_TRUE(std::filesystem::is_symlink(note));
  std::filesystem::remove(note);
  std::filesystem::remove(elsewhere);
}

TEST_F(AppStateCallbacksTest, MonitorAndNoticeCallbacks) {
  fake.onNotificationAction("update:check-now");
  fake.onNotificationAction("open:task");
  run();
  EXPECT_EQ(calls(), (Calls{"checkForUpdate"}));

  int permissionWrites = 0;
  auto watch = state->missingPermissions.subscribe([&](const auto&) { ++permissionWrites; });
  fake.onWindowPermissionResolved();  // nothing to clear: no write
  run();
  fake.onPermissionDenied();
  EXPECT_EQ(calls(), (Calls{"notify(Screenshots are disabled, Grant Screen Recording to Halvora in an X11 session "
                            "of your desktop to enable screenshots., nil)"}))
      << "the notice goes out before the task flags the permission";
  fake.onWindowPermissionProblem();
  fake.onWindowPermissionProblem();
  run();
  EXPECT_EQ(state->missingPermissions(),
            (std::set<PermissionKind>{PermissionKind::screenRecording, PermissionKind::automation}));
  fake.onWindowPermissionResolved();
  run();
  EXPECT_EQ(permissionWrites, 4) << "the subscription's first value, two additions and one removal";

  fake.onScreenshotTaken();
  EXPECT_EQ(calls(), (Calls{"notify(Screenshot Taken, Halvora captured a screenshot of your screen., nil)"}));
  fake.sessionChangedHandler(Session{.accessToken = "13|new"});
  fake.sessionChangedHandler(std::nullopt);
  EXPECT_EQ(calls(), (Calls{"updateSocketToken(13|new)"}));
  fake.onConnectionChange(true);
  run();
  EXPECT_TRUE(state->isSocketConnected());
}

TEST_F(AppStateCallbacksTest, DiagnosticsLoggingWritesTheSwitchAndLogsEveryAssignment) {
  LogWatch log("Diagnostics logging");
  state->setDiagnosticsLogging(true);
  state->setDiagnosticsLogging(true);
  EXPECT_TRUE(Log::diagnosticsEnabled());
  state->setDiagnosticsLogging(false);
  EXPECT_FALSE(Log::diagnosticsEnabled());
  EXPECT_FALSE(state->diagnosticsLogging());
  EXPECT_EQ(log.entries(), (Calls{"INFO Diagnostics logging enabled", "INFO Diagnostics logging enabled",
                                  "INFO Diagnostics logging disabled"}));
}

}  // namespace
}  // namespace halvora::test
