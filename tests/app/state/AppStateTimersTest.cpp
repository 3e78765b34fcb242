#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "platform/dispatch/Spawn.h"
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

TEST_F(AppStateTimersTest, ARolloverWhileTrackingUploadsResetsRebasesTheEngineThenTheFloorThenReloads) {
  AppStateProbe::runTimer(*state, 3, 12, 1200);
  countedToday();
  Deferred<void> upload;
  Deferred<void> engineRebase;
  Deferred<std::string> projects;
  fake.syncNowReply.thenWait(upload);
  fake.rebaseTodayToZeroReply.thenWait(engineRebase);
  fake.getProtectedReply.thenWait(projects);
  LogWatch log("Day rollover");
  clock.stepWall(hours(24));
  calls();
  executor.advance(seconds(60));  // the day watch's next check
  EXPECT_EQ(only({"syncNow", "rebase", "getProtected"}), (Calls{"syncNow(7000)"}));
  EXPECT_EQ(log.entries(),
            (std::vector<std::string>{"INFO Day rollover (org UTC) — syncing yesterday's session, then resetting"}));
  EXPECT_TRUE(AppStateProbe::rolloverInProgress(*state));
  fake.onTick(5003, 5003);  // yesterday's total while the upload runs
  run();
  EXPECT_EQ(state->todaySeconds(), 5003);

  upload.resolve();
  run();
  EXPECT_EQ(only({"syncNow", "rebase", "getProtected", "bumpScoped"}), (Calls{"rebaseTodayToZero"}));
  expectCountersReset();
  // Computed before the engine rebased, delivered before it says so.
  fake.onTick(5004, 5004);
  run();
  EXPECT_EQ(state->todaySeconds(), 0) << "yesterday's total stays off the screen";
  fake.onTick(5005, 5005);
  engineRebase.resolve();
  run();
  EXPECT_EQ(state->todaySeconds(), 0);
  EXPECT_EQ(only({"syncNow", "rebase", "getProtected", "bumpScoped"}),
            (Calls{"rebase(" + tomorrow + ", 7, 0)", "getProtected(projects, nil)"}))
      << "the floor goes to 0 before the reload; no floor write from the stale ticks";
  EXPECT_FALSE(AppStateProbe::rolloverInProgress(*state)) << "cleared before the reload is awaited";
  EXPECT_TRUE(state->isTracking()) << "a rollover never stops tracking";

  fake.onTick(6, 6);  // the engine's first tick of the new day
  run();
  EXPECT_EQ(state->todaySeconds(), 6);
  projects.resolve("{}");
  run();
}

TEST_F(AppStateTimersTest, AfterLogoutOnlyTheUpdateCheckGoesOnAndTheNextSignInKeepsOneOfIt) {
  state->logout();
  run();
  calls();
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
