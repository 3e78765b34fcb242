// Idle entry (back-dated to the last input), the trim of the build-up, the
// two answers of the idle prompt and the idle report.
#include <chrono>
#include <exception>

#include "core/clock/ServerClock.h"
#include "core/log/Log.h"
#include "core/session/CurrentUserContext.h"
#include "platform/time/TimeFormat.h"
#include "tracker/engine/TrackerService.h"
#include "tracker/input/InputActivity.h"
#include "tracker/power/PowerEvents.h"
#include "tracker/screenshot/ScreenshotControl.h"
#include "tracker/window/FrontWindow.h"

namespace halvora {

namespace {

constexpr Nanos kIdleSuppression = std::chrono::seconds(15);

std::int64_t wholeSeconds(Nanos span) { return std::chrono::duration_cast<std::chrono::seconds>(span).count(); }
std::int64_t wholeSeconds(WallTime from, WallTime to) { return wholeSeconds(to - from); }

}  // namespace

void TrackerService::triggerIdle(Nanos sinceLastInput) {
  const WallTime idleStart = deps_.serverClock.currentDate() - sinceLastInput;
  std::int64_t today;
  {
    std::lock_guard lock(snapLock_);
    isIdle_ = true;
    idleStartedAt_ = idleStart;
    idleStartUptime_ = deps_.clock.uptime() - sinceLastInput;
    idleStartBoot_ = deps_.clock.bootTime() - sinceLastInput;
    timer_.cancel();
    timer_ = {};
    napGuard_ = false;
    today = todayAtIdleStartLocked();
  }
  // No tick runs while idle: a suspend in that time is no tick's business.
  lastTickUptime_.reset();
  trimActivityBuildup(idleStart);
  flush(idleStart, std::nullopt);
  deps_.screenshots.markIdleStarted(idleStart);
  deps_.screenshots.stop();
  // The callback set now is the one called, whenever the main thread runs it.
  deps_.main.async([callback = onIdle, idleStart, today] {
    if (callback) callback(idleStart, today);
  });
}

void TrackerService::trimActivityBuildup(WallTime since) {
  const WallTime now = deps_.serverClock.currentDate();
  const std::int64_t buildUp = wholeSeconds(std::max(chunk_.chunkStart, since), now);
  if (buildUp < 1) return;
  // The seconds since the last input were credited to whatever was in front;
  // they come off the application and page in front now.
  deps_.window.snapshotInto(front_);
  const WindowSnapshot& front = front_;
  if (!front.appName.empty()) {
    auto app = chunk_.apps.find(front.appName);
    if (app != chunk_.apps.end() && (app->second.seconds -= buildUp) < 1) {
      chunk_.apps.erase(app);
      ++chunk_.entriesRevision;
    }
  }
  if (front.url && front.website) {
    auto page = chunk_.urls.find(pageKey(front));
    if (page != chunk_.urls.end() && (page->second.seconds -= buildUp) <= 0) {
      chunk_.urls.erase(page);
      ++chunk_.entriesRevision;
    }
  }
}

void TrackerService::resumeFromIdle() {
  onQueue([](TrackerService& self) { self.resumeFromIdleInternal(); });
}

void TrackerService::dismissIdle() {
  onQueue([](TrackerService& self) { self.dismissIdleInternal(); });
}

void TrackerService::lateResolution() {
  // A second click, or a stop in between. Telling the application the
  // session stopped while it still runs would end its timer under a tracking
  // engine, so only a session that really ended is reported.
  if (!isTracking()) {
    postMain([](TrackerService& self) {
      if (self.onStopped) self.onStopped();
    });
  }
}

std::optional<IdleTrackRequest> TrackerService::endIdleLocked(bool resumed, WallTime ended) {
  if (!isTracking_ || !isIdle_) return std::nullopt;
  idleSuppressedUntil_ = deps_.clock.uptime() + kIdleSuppression;
  isIdle_ = false;
  // Timed on the boot clock: the wall clock may have been set meanwhile, and
  // a suspend is time away too.
  const std::int64_t away = wholeSeconds(deps_.clock.bootTime() - idleStartBoot_);
  return IdleTrackRequest{.projectId = projectId_,
                          .taskId = taskId_,
                          .idleStartedAt = TimeFormat::wireText(idleStartedAt_),
                          .idleEndedAt = TimeFormat::wireText(ended),
                          .timeInSeconds = std::max<std::int64_t>(away, 0),
                          .resumed = resumed};
}

void TrackerService::resumeFromIdleInternal() {
  const WallTime restart = now();
  const Nanos restartUptime = deps_.clock.uptime();
  std::optional<IdleTrackRequest> report;
  std::uint64_t generation = 0;
  {
    // Checked and committed under one lock: a stop in between would
    // otherwise leave a stopped session ticking and taking screenshots.
    std::lock_guard lock(snapLock_);
    report = endIdleLocked(true, restart);
    if (report) {
      // The session's count up to the idle start joins today's base.
      todayBase_ += secondsBeforeIdleLocked();
      sessionStart_ = restart;
      sessionStartUptime_ = restartUptime;
      sessionSecs_ = 0;
      generation = stopGeneration_;
    }
  }
  if (!report) {
    lateResolution();
    return;
  }
  deps_.screenshots.markIdleEnded(restart);
  postIdleTrack(*report);

  // A new tracking session with its own chain.
  chunk_.sessionId = deps_.random.uuid();
  chunk_.chainHash = std::string(ChunkBuilder::kGenesisHash);
  chunk_.reanchor(restart);
  lastFlushSecs_ = 0;
  lastCheckpointSecs_ = 0;
  deps_.input.resetIdleAnchor();
  startScreenshots(generation);
  startTimer(generation);
  postMain([generation](TrackerService& self) {
    {
      // A stop from the main thread may have come first: then the
      // application is not told to track again.
      std::lock_guard lock(self.snapLock_);
      if (!self.runningLocked(generation)) return;
    }
    if (self.onResume) self.onResume();
  });
}

void TrackerService::dismissIdleInternal() {
  const WallTime ended = now();
  std::optional<IdleTrackRequest> report;
  std::int64_t today = 0;
  {
    std::lock_guard lock(snapLock_);
    report = endIdleLocked(false, ended);
    if (report) {
      isTracking_ = false;
      ++stopGeneration_;
      projectId_.reset();
      taskId_.reset();
      today = todayAtIdleStartLocked();
    }
  }
  if (!report) {
    lateResolution();
    return;
  }
  deps_.screenshots.markIdleEnded(ended);
  postIdleTrack(*report);
  deps_.input.stop();
  deps_.window.stop();
  deps_.power.stop();
  // The session's chunk already ended at the idle start.
  postMain([today](TrackerService& self) {
    if (self.onTick) self.onTick(today, today);
  });
  postMain([](TrackerService& self) {
    if (self.onStopped) self.onStopped();
  });
}

void TrackerService::postIdleTrack(const IdleTrackRequest& request) {
  if (!request.projectId) return;
  deps_.background([weak = weak_from_this(), request] {
    auto self = weak.lock();
    if (!self) return;
    // A task created offline is unknown to the server until a sync pass
    // creates it; its report waits in the outbox until then.
    if (!request.taskId || *request.taskId >= 0) {
      try {
        self->deps_.postIdleTrack(request);
        return;
      } catch (const std::exception& error) {
        Log::warn(std::string("postIdleTrack failed (") + error.what() + ") — queued for retry");
      }
    }
    self->deps_.queueIdleReport(request, self->deps_.user.userId());
  });
}

}  // namespace halvora
