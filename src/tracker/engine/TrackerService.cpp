#include "tracker/engine/TrackerService.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/log/Log.h"
#include "tracker/engine/ChunkRecovery.h"
#include "tracker/input/InputActivity.h"
#include "tracker/power/PowerEvents.h"
#include "tracker/screenshot/ScreenshotControl.h"
#include "tracker/window/FrontWindow.h"

namespace halvora {

namespace {

constexpr Millis kTickInterval{1000};
// Smaller moves of the wall clock are drift, left to the skew monitor's
// samples.
constexpr double kClockStepSeconds = 30.0;
// The input filter trusts the tap's view of real input at least this long.
constexpr double kMinPhantomTrustSeconds = 600;

std::int64_t wholeSeconds(Nanos span) { return std::chrono::duration_cast<std::chrono::seconds>(span).count(); }

}  // namespace

std::shared_ptr<TrackerService> TrackerService::create(Dependencies dependencies) {
  if (!dependencies.sleep) dependencies.sleep = [](Millis d) { std::this_thread::sleep_for(d); };
  if (!dependencies.waitFor) {
    dependencies.waitFor = [](const std::shared_future<void>& task, Millis limit) {
      return task.wait_for(limit) == std::future_status::ready;
    };
  }
  std::shared_ptr<TrackerService> service(new TrackerService(std::move(dependencies)));
  service->todayTotals_.bind(service);
  return service;
}

TrackerService::TrackerService(Dependencies dependencies) : deps_(std::move(dependencies)) {
  const WallTime at = now();
  sessionStart_ = at;
  idleStartedAt_ = at;
  chunk_.reanchor(at);
  chunk_.sessionId = deps_.random.uuid();
  chunk_.chainHash = std::string(ChunkBuilder::kGenesisHash);
}

void TrackerService::noticeClockStep() {
  const double step = stepWatch_.takeStep();
  if (std::abs(step) > kClockStepSeconds) deps_.skewMonitor.applyLocalStep(step);
}

WallTime TrackerService::now() {
  noticeClockStep();
  return deps_.serverClock.currentDate();
}

bool TrackerService::isTracking() const {
  std::lock_guard lock(snapLock_);
  return isTracking_;
}

bool TrackerService::isIdle() const {
  std::lock_guard lock(snapLock_);
  return isIdle_;
}

std::optional<std::int64_t> TrackerService::trackingProjectId() const {
  std::lock_guard lock(snapLock_);
  return projectId_;
}

std::optional<std::int64_t> TrackerService::trackingTaskId() const {
  std::lock_guard lock(snapLock_);
  return taskId_;
}

bool TrackerService::screenshotsEnabled() const {
  std::lock_guard lock(snapLock_);
  return screenshotsEnabled_;
}

bool TrackerService::napGuardHeld() const {
  std::lock_guard lock(snapLock_);
  return napGuard_;
}

void TrackerService::postMain(std::function<void(TrackerService&)> work) {
  deps_.main.async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void TrackerService::onQueue(std::function<void(TrackerService&)> work) {
  deps_.queue.async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

std::int64_t TrackerService::askQueue(std::int64_t ifGone, std::function<std::int64_t(TrackerService&)> work) {
  auto result = std::make_shared<std::promise<std::int64_t>>();
  std::future<std::int64_t> answer = result->get_future();
  deps_.queue.async([weak = weak_from_this(), result, ifGone, work = std::move(work)] {
    auto self = weak.lock();
    if (!self) return result->set_value(ifGone);
    std::lock_guard lock(self->snapLock_);
    result->set_value(work(*self));
  });
  return answer.get();
}

void TrackerService::start(std::int64_t projectId, std::optional<std::int64_t> taskId, std::int64_t todayBaseSeconds) {
  const WallTime startAt = now();
  const Nanos startUptime = deps_.clock.uptime();
  std::uint64_t generation;
  {
    std::lock_guard lock(snapLock_);
    if (isTracking_) return;
    generation = stopGeneration_;
    projectId_ = projectId;
    taskId_ = taskId;
    sessionStart_ = startAt;
    sessionStartUptime_ = startUptime;
    sessionSecs_ = 0;
    todayBase_ = todayBaseSeconds;
    isIdle_ = false;
    idleSuppressedUntil_.reset();
    isTracking_ = true;
  }
  const int jitter = deps_.random.uniform(0, ChunkRecovery::kMaxFlushJitterSeconds);
  std::string sessionId = deps_.random.uuid();
  onQueue([startAt, jitter, sessionId = std::move(sessionId)](TrackerService& self) {
    self.chunk_.reanchor(startAt);
    self.chunk_.sessionId = sessionId;
    self.chunk_.chainHash = std::string(ChunkBuilder::kGenesisHash);
    self.flushJitterSecs_ = jitter;
    self.lastFlushSecs_ = 0;
    self.lastCheckpointSecs_ = 0;
  });

  deps_.input.setPhantomTrustWindow(std::max(2.0 * idleThreshold.load(), kMinPhantomTrustSeconds));
  deps_.input.start();
  deps_.window.start();
  startScreenshots(generation);
  startPowerMonitor();
  startTimer(generation);
}

bool TrackerService::runningLocked(std::uint64_t generation) const {
  return isTracking_ && !isIdle_ && stopGeneration_ == generation;
}

void TrackerService::startScreenshots(std::uint64_t generation) {
  std::int64_t project, task;
  {
    std::lock_guard lock(snapLock_);
    if (!runningLocked(generation) || !screenshotsEnabled_ || !projectId_) return;
    project = *projectId_;
    task = taskId_.value_or(0);
  }
  deps_.screenshots.start(project, task, screenshotInterval.load(), idleThreshold.load());
  // A stop, idle entry or switch-off that came in meanwhile may have stopped
  // the service before this start reached it: the service must end stopped.
  bool ended;
  {
    std::lock_guard lock(snapLock_);
    ended = !runningLocked(generation) || !screenshotsEnabled_;
  }
  if (ended) deps_.screenshots.stop();
}

void TrackerService::startTimer(std::uint64_t generation) {
  // The first tick after every start credits exactly one second.
  onQueue([](TrackerService& self) { self.lastTickUptime_.reset(); });
  TimerHandle timer = deps_.queue.repeating(kTickInterval, kTickInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->onTickInternal();
  });
  std::lock_guard lock(snapLock_);
  // Stop cancels the timer it finds under this lock: one installed after
  // that would tick a stopped session.
  if (!runningLocked(generation)) {
    timer.cancel();
    return;
  }
  timer_.cancel();
  timer_ = timer;
  napGuard_ = true;
}

std::int64_t TrackerService::sessionElapsedSecondsLocked() const {
  return std::max(sessionSecs_, wholeSeconds(deps_.clock.uptime() - sessionStartUptime_));
}

std::int64_t TrackerService::secondsBeforeIdleLocked() const {
  return std::max<std::int64_t>(wholeSeconds(idleStartUptime_ - sessionStartUptime_), 0);
}

std::int64_t TrackerService::todayAtIdleStartLocked() const {
  return std::max<std::int64_t>(todayBase_ + secondsBeforeIdleLocked(), 0);
}

std::optional<std::int64_t> TrackerService::stop() {
  const WallTime at = now();
  WallTime stopAt;
  std::int64_t total = 0;
  bool wasIdle = false;
  ChunkBuilder::Attribution target;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(snapLock_);
    if (!isTracking_) return std::nullopt;
    isTracking_ = false;
    wasIdle = isIdle_;
    isIdle_ = false;
    timer_.cancel();
    timer_ = {};
    napGuard_ = false;
    if (wasIdle) {
      stopAt = idleStartedAt_;
      total = todayAtIdleStartLocked();
    } else {
      stopAt = at;
      total = std::max<std::int64_t>(todayBase_ + sessionElapsedSecondsLocked(), 0);
    }
    target = {projectId_, taskId_};
    generation = ++stopGeneration_;
  }
  if (wasIdle) deps_.screenshots.markIdleEnded(at);

  // The flush deletes the checkpoint once its chunks are in the outbox (or
  // at once when there are none); deleting it any earlier could lose them.
  onQueue([stopAt, target, generation](TrackerService& self) {
    self.flush(stopAt, target);
    std::lock_guard lock(self.snapLock_);
    if (self.stopGeneration_ == generation && !self.isTracking_) {
      // A start that came in between keeps its own ids.
      self.projectId_.reset();
      self.taskId_.reset();
    }
  });

  deps_.input.stop();
  deps_.window.stop();
  deps_.screenshots.stop();
  deps_.power.stop();
  return total;
}

void TrackerService::setScreenshotsEnabled(bool enabled) {
  bool running = false;
  std::uint64_t generation;
  {
    std::lock_guard lock(snapLock_);
    if (enabled == screenshotsEnabled_) return;
    screenshotsEnabled_ = enabled;
    generation = stopGeneration_;
    running = runningLocked(generation);
  }
  if (!running) return;
  if (!enabled) {
    deps_.screenshots.stop();
  } else {
    startScreenshots(generation);
  }
}

void TrackerService::retargetTask(std::int64_t from, std::int64_t to) {
  onQueue([from, to](TrackerService& self) {
    {
      std::lock_guard lock(self.snapLock_);
      if (self.taskId_ != from) return;
      self.taskId_ = to;
    }
    Log::info("Tracker: offline task synced — now billing task " + std::to_string(to) + " (was " +
              std::to_string(from) + ")");
  });
}

std::int64_t TrackerService::rebaseTodayFrom(Nanos dayStart) {
  return askQueue(0, [dayStart](TrackerService& self) -> std::int64_t {
    if (!self.isTracking_) return 0;
    // What the live total counts of this session: up to the idle start while
    // idle, as the idle prompt's answers go on from there.
    const bool idle = self.isIdle_;
    const std::int64_t counted = idle ? self.secondsBeforeIdleLocked() : self.sessionElapsedSecondsLocked();
    // The rollover may come late: the session's seconds since the day began
    // are today's, not only those after the rebase. Measured on the clock the
    // session counts on, so neither a wall-clock step nor a suspend before
    // the day began moves them.
    const Nanos countedUntil = idle ? self.idleStartUptime_ : self.deps_.clock.uptime();
    const std::int64_t today = std::clamp<std::int64_t>(wholeSeconds(countedUntil - dayStart), 0, counted);
    self.todayBase_ = today - counted;
    return today;
  });
}

std::int64_t TrackerService::adoptAuthoritativeToday(std::int64_t serverSeconds) {
  return askQueue(serverSeconds, [serverSeconds](TrackerService& self) -> std::int64_t {
    if (!self.projectId_ || self.isIdle_) return serverSeconds;
    self.todayBase_ = serverSeconds - self.sessionSecs_;
    return std::max<std::int64_t>(self.todayBase_ + self.sessionElapsedSecondsLocked(), 0);
  });
}

}  // namespace halvora
