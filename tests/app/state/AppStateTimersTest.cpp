#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "platform/dispatch/Spawn.h"
#include "platform/time/TimeFormat.h"
#include "support/Deferred.h"
#include "support/LogWatch.h"

namespace halvora::test {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The fake's clock starts on 2026-01-15 (UTC, the default zone).
const std::string today = "2026-01-15";
const std::string tomorrow = "2026-01-16";

class AppStateTimersTest : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }
  // The calls starting with one of the prefixes, in order; the periodic
  // jobs not under test fire alongside.
  Calls only(std::initializer_list<std::string> prefixes) {
    Calls kept;
    for (const auto& call : calls()) {
      for (const auto& prefix : prefixes) {
        if (call.starts_with(prefix)) {
          kept.push_back(call);
          break;
        }
      }
    }
    return kept;
  }
  // The time-zone observer asks for a day check at once.
  void checkDay() {
    for (const auto& observer : fake.timeZoneObservers) observer();
    run();
  }
  std::optional<std::string> storedDay() { return defaults.stringValue("hlvr.lastActiveDay"); }
  // The engine asked to rebase from a day that began `ago` (on the uptime
  // clock, which the fake logs in milliseconds).
  std::string rebaseFrom(Nanos ago) {
    const auto dayStart = std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptime() - ago);
    return "rebaseTodayFrom(" + std::to_string(dayStart.count()) + ")";
  }
  // Each write of the defaults replaces their file with a new one.
  ino_t defaultsFile() {
    struct stat info{};
    return ::stat((folder / "user-defaults.json").c_str(), &info) == 0 ? info.st_ino : 0;
  }
  // Today's counters as a running day leaves them.
  void countedToday() {
    state->setTodaySeconds(5000);
    AppStateProbe::projectBaseTimes(*state) = {{3, 4000}, {4, 900}};
    AppStateProbe::taskBaseTimes(*state) = {{12, 3000}};
    AppStateProbe::lastFloorPersistSec(*state) = 4995;
  }
  void expectCountersReset() {
    EXPECT_EQ(state->todaySeconds(), 0);
    EXPECT_EQ(AppStateProbe::projectBaseTimes(*state), (std::map<std::int64_t, std::int64_t>{{3, 0}, {4, 0}}))
        << "the keys stay";
    EXPECT_EQ(AppStateProbe::taskBaseTimes(*state), (std::map<std::int64_t, std::int64_t>{{12, 0}}));
    EXPECT_EQ(AppStateProbe::trackingStartToday(*state), 0);
    EXPECT_EQ(AppStateProbe::lastFloorPersistSec(*state), 0);
  }
};

// The check runs every minute: a key that did not change is not written
// again.
TEST_F(AppStateTimersTest, TheDayKeyIsAlwaysStoredAndOnlyAForwardMoveRollsOver) {
  ASSERT_EQ(fake.timeZoneObservers.size(), 1u) << "registered once, by the sign-in's watch";
  EXPECT_EQ(storedDay(), today) << "the watch's first check stored the key";
  struct Case {
    std::optional<std::string> stored;
    Nanos wallStep;
    std::string now;
    bool rollsOver;
    bool written;
  };
  const Case cases[] = {
      {std::nullopt, Nanos(0), today, false, true},  // first check ever
      {today, Nanos(0), today, false, false},
      {"2026-01-14", Nanos(0), today, true, true},
      {tomorrow, Nanos(0), today, false, true},  // moved back: stored, nothing reset
      {std::nullopt, hours(24), tomorrow, true, true},  // the later key again, after the step back
  };
  for (const Case& c : cases) {
    if (c.stored) {
      defaults.set("hlvr.lastActiveDay", *c.stored);
    } else if (c.wallStep == Nanos(0)) {
      defaults.remove("hlvr.lastActiveDay");
    }
    clock.stepWall(c.wallStep);
    countedToday();
    calls();
    const ino_t before = defaultsFile();
    checkDay();
    EXPECT_EQ(storedDay(), c.now);
    EXPECT_EQ(defaultsFile() != before, c.written) << c.stored.value_or("none") << " -> " << c.now;
    if (c.rollsOver) {
      EXPECT_EQ(calls(), (Calls{"rebase(" + c.now + ", 7, 0)", "getProtected(projects, nil)", "queuedChunkCount",
                                "reconcileRows(" + c.now + ", 7, 0, 0)", "saveProjects(0, 0, " + c.now + ")"}))
          << "not tracking: no upload, no engine rebase";
      expectCountersReset();
    } else {
      EXPECT_TRUE(calls().empty()) << c.stored.value_or("none") << " -> " << c.now;
      EXPECT_EQ(state->todaySeconds(), 5000);
    }
    EXPECT_FALSE(AppStateProbe::rolloverInProgress(*state));
  }
}

TEST_F(AppStateTimersTest, SigningInOnALaterDayRollsOverOnceAtTheEndOfTheSettingsLoad) {
  state.reset();
  run();
  defaults.set("hlvr.lastActiveDay", "2026-01-14");
  fake.savedProjects.clear();
  LogWatch log("Day rollover");
  makeSignedIn();
  EXPECT_EQ(log.entries().size(), 1u) << "the watch's own check found the keys equal";
  EXPECT_EQ(storedDay(), today);
  // The start's project load and the rollover's reload.
  EXPECT_EQ(fake.savedProjects.size(), 2u);
  EXPECT_FALSE(AppStateProbe::rolloverInProgress(*state));
}

// The new day shows at once: today's counters restart and the engine rebases
// before yesterday's open part is uploaded, and ticks still carrying
// yesterday's total stay off the screen until the engine has rebased.
TEST_F(AppStateTimersTest, ARolloverWhileTrackingResetsRebasesTheEngineUploadsThenTheFloorThenReloads) {
  AppStateProbe::runTimer(*state, 3, 12, 1200);
  countedToday();
  Deferred<std::int64_t> engineRebase;
  Deferred<void> upload;
  Deferred<std::string> projects;
  fake.rebaseTodayFromReply.thenWait(engineRebase);
  fake.syncNowReply.thenWait(upload);
  fake.getProtectedReply.thenWait(projects);
  LogWatch log("Day rollover");
  clock.stepWall(hours(24));
  calls();
  executor.advance(seconds(60));  // the day watch's next check, at 10:01 of the new day
  EXPECT_EQ(only({"syncNow", "rebase", "getProtected"}), (Calls{rebaseFrom(hours(10) + seconds(60))}));
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{"INFO Day rollover (org UTC) — syncing yesterday's session, then resetting"}));
  EXPECT_TRUE(AppStateProbe::rolloverInProgress(*state));
  expectCountersReset();
  fake.onTick(5004, 5004);  // computed before the engine rebased
  run();
  EXPECT_EQ(state->todaySeconds(), 0) << "yesterday's total stays off the screen";
  EXPECT_EQ(state->projectTime(3), 0);

  engineRebase.resolve(36060);  // the session's seconds since midnight
  run();
  EXPECT_EQ(state->todaySeconds(), 36060);
  EXPECT_EQ(only({"syncNow", "rebase", "getProtected"}), (Calls{"syncNow(7000)"}));
  fake.onTick(36061, 36061);  // the engine's next tick, while the upload runs
  run();
  EXPECT_EQ(state->todaySeconds(), 36061);
  EXPECT_EQ(state->projectTime(3), 36061);

  upload.resolve();
  run();
  EXPECT_EQ(only({"syncNow", "rebase", "getProtected", "bumpScoped"}),
            (Calls{"rebase(" + tomorrow + ", 7, 36061)", "getProtected(projects, nil)"}))
      << "the floor takes today's count before the reload; no floor write from the ticks before";
  EXPECT_FALSE(AppStateProbe::rolloverInProgress(*state)) << "cleared before the reload is awaited";
  EXPECT_TRUE(state->isTracking()) << "a rollover never stops tracking";
  projects.resolve("{}");
  run();
}

// A one-shot aimed at the next day's start rolls the day over at its first
// instant: the clock, the running project's and task's rows and the floor
// start the day from what the engine counted since then, and go on together.
// It is aimed again at each check, so a change of zone moves it; a clock set
// over the day's start is noticed at the next check, which places the day's
// start that far back.
TEST_F(AppStateTimersTest, TheDayRollsOverAtItsFirstInstantFromWhatWasTrackedSinceItsStart) {
  struct Case {
    const char* name;
    const char* zone;
    const char* dayStart;  // UTC
    bool tracking;
    // How far into the day the wall clock is set before a check (0: the
    // one-shot fires at the day's start).
    int setInto;
    // The engine's count since the day's start (unused when stopped).
    std::int64_t sinceDayStart;
  };
  const Case cases[] = {
      {"on time", "UTC", "2026-01-16T00:00:00Z", true, 0, 0},
      {"zone ahead, on time", "Asia/Tokyo", "2026-01-16T15:00:00Z", true, 0, 0},
      {"not tracking", "UTC", "2026-01-17T00:00:00Z", false, 0, 0},
      // Summer time began at midnight: the day began at 01:00 local.
      {"a day without midnight", "America/Sao_Paulo", "2018-11-04T03:00:00Z", true, 0, 0},
      {"clock set 42 s into the day", "UTC", "2026-01-18T00:00:00Z", true, 42, 42},
      // The session began 19 s into the day.
      {"clock set 59 s into the day", "UTC", "2026-01-19T00:00:00Z", true, 59, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WallTime dayStart = *TimeFormat::parseIso8601(c.dayStart);
    state->orgTimezone.set(c.zone);
    clock.setWall(dayStart - seconds(30));
    defaults.remove("hlvr.lastActiveDay");
    checkDay();  // the zone's change: the day before stored, the one-shot aimed again
    AppStateProbe::runTimer(*state, 3, 12, 1200);
    state->setIsTracking(c.tracking);
    countedToday();
    if (c.tracking) fake.rebaseTodayFromReply.then(c.sinceDayStart);
    calls();
    if (c.setInto > 0) {
      clock.stepWall(seconds(30 + c.setInto));
      checkDay();
    } else {
      executor.advance(seconds(29));
      EXPECT_EQ(state->todaySeconds(), 5000) << "still the day before";
      executor.advance(seconds(1));
    }
    const std::string day = storedDay().value_or("");
    const std::int64_t today = c.tracking ? c.sinceDayStart : 0;
    Calls expected{"rebase(" + day + ", 7, " + std::to_string(today) + ")"};
    if (c.tracking) expected.insert(expected.begin(), rebaseFrom(seconds(c.setInto)));
    EXPECT_EQ(only({"rebase"}), expected);
    EXPECT_EQ(state->todaySeconds(), today);
    EXPECT_EQ(state->projectTime(3), today);
    EXPECT_EQ(state->taskTime(12), today);
    EXPECT_EQ(state->projectTime(4), 0) << "a project not running starts the day at 0";
    if (!c.tracking) continue;
    fake.onTick(today + 5, today + 5);
    run();
    EXPECT_EQ(state->todaySeconds(), today + 5);
    EXPECT_EQ(state->projectTime(3), today + 5);
    EXPECT_EQ(state->taskTime(12), today + 5);
    const std::string next = std::to_string(today + 5);
    EXPECT_EQ(only({"bumpScoped"}),
              (Calls{"bumpScoped(" + day + ", 7, " + next + ", 3, " + next + ", 12, " + next + ")"}))
        << "the floor's rows follow from the day's start too";
  }
}

TEST_F(AppStateTimersTest, AfterLogoutOnlyTheUpdateCheckGoesOnAndTheNextSignInKeepsOneOfIt) {
  state->logout();
  run();
  calls();
  executor.advance(hours(15));  // past the next day's start
  EXPECT_EQ(storedDay(), today) << "the one-shot went with the watch";
  EXPECT_EQ(only({"rebase", "getProtected"}), Calls{});
  clock.stepWall(hours(24));
  executor.advance(seconds(21600));
  EXPECT_EQ(only({"checkForUpdate", "sessionToken", "refresh", "has", "rebase", "getProtected"}),
            (Calls{"checkForUpdate"}));
  EXPECT_EQ(storedDay(), today) << "no day check while signed out";

  spawn(state->login("ada@example.com", "secret"));
  run();
  EXPECT_EQ(only({"checkForUpdate"}), (Calls{"checkForUpdate"})) << "the first check of the sign-in";
  EXPECT_EQ(fake.timeZoneObservers.size(), 1u) << "the observer is registered once per state object";
  executor.advance(seconds(21600));
  EXPECT_EQ(only({"checkForUpdate"}), (Calls{"checkForUpdate"})) << "the sign-in replaced the old timer";
}

TEST_F(AppStateTimersTest, TheTokenIsRenewedEveryHalfHourOnlyOnlineAndWithAToken) {
  executor.advance(seconds(1799));
  EXPECT_EQ(only({"sessionToken", "refresh"}), Calls{}) << "no renewal at start";
  fake.refreshReply.thenFailWith(std::runtime_error("refused"));
  executor.advance(seconds(1));
  EXPECT_EQ(only({"sessionToken", "refresh"}), (Calls{"sessionToken", "refresh"}));
  executor.advance(seconds(1800));
  EXPECT_EQ(only({"sessionToken", "refresh"}), (Calls{"sessionToken", "refresh"})) << "a failure waits for the next";
  fake.online = false;
  executor.advance(seconds(1800));
  EXPECT_EQ(only({"sessionToken", "refresh"}), Calls{}) << "offline: no request";
  fake.online = true;
  fake.sessionTokenReply.then(std::nullopt);
  executor.advance(seconds(1800));
  EXPECT_EQ(only({"sessionToken", "refresh"}), (Calls{"sessionToken"})) << "without a token nothing is renewed";
}

}  // namespace
}  // namespace halvora::test
