// The periodic jobs of a signed-in session and the day rollover.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "app/state/AppState.h"
#include "core/log/Log.h"
#include "platform/dispatch/Completion.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {
namespace {

constexpr auto updateCheckInterval = std::chrono::seconds(21600);
constexpr auto tokenRefreshInterval = std::chrono::seconds(1800);
constexpr auto dayCheckInterval = std::chrono::seconds(60);
constexpr Millis minimumDayAim{100};

}  // namespace

void AppState::startUpdateChecks() {
  AppServiceSeam& services = services_.services;
  spawn(services.checkForUpdate());
  updateTimer_.cancel();
  // Holds no reference to the state: the checks go on while signed out.
  updateTimer_ = MainExecutor::shared().repeating(updateCheckInterval, updateCheckInterval,
                                                  [&services] { spawn(services.checkForUpdate()); });
}

void AppState::startTokenRefreshLoop() {
  tokenRefreshTimer_.cancel();
  std::weak_ptr<AppState> weak = weak_from_this();
  tokenRefreshTimer_ = MainExecutor::shared().repeating(tokenRefreshInterval, tokenRefreshInterval, [weak] {
    const auto self = weak.lock();
    if (self && self->services_.services.isOnline()) self->start(self->refreshSessionToken());
  });
}

Task<void> AppState::refreshSessionToken() {
  try {
    const std::optional<std::string> token = co_await services_.api.sessionToken();
    if (token) co_await services_.api.refresh();
  } catch (...) {
    // The client keeps the session it had; the next try may succeed.
  }
}

void AppState::startDayRolloverWatch() {
  dayTimer_.cancel();
  std::weak_ptr<AppState> weak = weak_from_this();
  dayTimer_ = MainExecutor::shared().repeating(dayCheckInterval, dayCheckInterval, [weak] {
    if (const auto self = weak.lock()) self->rolloverDayIfNeeded();
  });
  rolloverDayIfNeeded();
  if (tzObserverInstalled_) return;
  tzObserverInstalled_ = true;
  services_.timeZone.observe([weak] {
    const auto self = weak.lock();
    if (!self) return;
    Log::info("System timezone changed — recomputing day rollover");
    self->rolloverDayIfNeeded();
  });
}

void AppState::stopDayRolloverWatch() {
  dayTimer_.cancel();
  dayTimer_ = TimerHandle();
  nextDayTimer_.cancel();
  nextDayTimer_ = TimerHandle();
}

void AppState::aimAtNextDayStart() {
  nextDayTimer_.cancel();
  if (!dayTimer_) return;
  // Aimed again at every check, so a step of the clock or a change of zone
  // or of the server's offset moves it within the minute. Never sooner than
  // a tenth of a second: a server-aligned clock held still after a
  // correction backwards cannot make it spin.
  const Millis until = std::chrono::ceil<Millis>(orgDay_->validUntil - services_.stores.serverNow());
  std::weak_ptr<AppState> weak = weak_from_this();
  nextDayTimer_ = MainExecutor::shared().asyncAfter(std::max(until, minimumDayAim), [weak] {
    if (const auto self = weak.lock()) self->rolloverDayIfNeeded();
  });
}

void AppState::rolloverDayIfNeeded() {
  std::string today = orgTodayKey();
  aimAtNextDayStart();
  const auto last = defaults_.stringValue("hlvr.lastActiveDay");
  // Stored before deciding, so the next check finds the keys equal and a
  // day never rolls over twice. The check runs every minute: an equal key
  // is not written again.
  if (last != today) defaults_.set("hlvr.lastActiveDay", today);
  // A key that moved back (a zone change westwards, a clock correction)
  // resets nothing.
  if (!last || *last >= today) return;
  Log::info("Day rollover (org " + orgTimezone() + ") — syncing yesterday's session, then resetting");
  rolloverInProgress_ = true;
  // orgTodayKey() has just worked out the day the key names. Its start goes
  // onto the uptime clock the engine counts on now, so a step of the wall
  // clock while the rollover runs cannot move it.
  const Nanos sinceDayStart = services_.stores.serverNow() - orgDay_->start;
  start(rollOverDay(std::move(today), clockSource_.uptime() - sinceDayStart));
}

Task<void> AppState::rollOverDay(std::string today, Nanos dayStart) {
  // The new day shows from the check on: today's counters restart before
  // yesterday's open part is uploaded, which may take seconds.
  clock_.todaySeconds.set(0);
  trackingStartToday_ = 0;
  lastFloorPersistSec_ = 0;
  for (auto& [project, seconds] : projectBaseTimes_) seconds = 0;
  for (auto& [task, seconds] : taskBaseTimes_) seconds = 0;
  if (isTracking()) {
    // The session keeps running. What it counted since the day began is
    // today's, as the server files it, and so is the running row's (its base
    // is 0). Until the engine has rebased, its ticks still carry yesterday's
    // total.
    awaitingEngineRebase_ = true;
    const std::int64_t sinceDayStart = co_await services_.tracker.rebaseTodayFrom(dayStart);
    awaitingEngineRebase_ = false;
    // A stop meanwhile has already put its own total on the clock and rows.
    if (isTracking()) clock_.todaySeconds.set(sinceDayStart);
  }
  if (isTracking()) co_await services_.tracker.syncNow(7000);
  // On the floor queue behind the writes made before, and awaited: floor
  // writes resume only once the floor holds the new day.
  auto written = std::make_shared<Completion<void>>();
  StoreSeam& stores = services_.stores;
  services_.floorWrites.async([&stores, written, today, user = services_.api.userId(), seconds = todaySeconds()] {
    stores.rebase(today, user, seconds);
    written->resolve();
  });
  co_await *written;
  rolloverInProgress_ = false;
  co_await loadProjects();
}

}  // namespace halvora
