#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/models/IdleTrackRequest.h"
#include "core/models/TrackPayload.h"
#include "platform/dispatch/Executor.h"
#include "platform/time/Clock.h"
#include "tracker/engine/CheckpointEncoder.h"
#include "tracker/engine/ChunkBuilder.h"
#include "tracker/engine/ClockStepWatch.h"
#include "tracker/engine/OpenChunk.h"
#include "tracker/engine/RandomSource.h"
#include "tracker/engine/TodayTotalsHandOff.h"
#include "tracker/input/InputActivity.h"
#include "tracker/window/WindowSnapshot.h"

namespace halvora {

class ClockSkewMonitor;
class CurrentUserContext;
class FrontWindow;
class OfflineQueue;
class PowerEvents;
class ScreenshotControl;
class ServerClock;

// The engine of a running timer. While a session runs it credits seconds
// once a second from the input counters, fills minute buckets and the
// seconds per front application and page, detects idle time, cuts the span
// into chained chunks on the 600-second grid and hands them to the chunk
// outbox, checkpoints the open span every 5 credited seconds, and answers
// sleep and wake.
//
// Threads: the entry points return at once (apart from the blocking ones
// named below) and hand their work to `queue`, which owns every piece of
// open-chunk state. `ioQueue` is the one ordered stream of file work:
// chunk appends, checkpoint writes and checkpoint deletes run there in the
// order the tracker queue asked for them, so a delete never removes a
// checkpoint written after the span it covers. Sync passes, idle reports
// and other slow work go to `background`. Callbacks run on `main`.
//
// The files of the engine's concerns: TrackerService.cpp (state, start,
// stop, settings), TrackerServiceTick.cpp, TrackerServiceIdle.cpp,
// TrackerServicePower.cpp, TrackerServiceChunks.cpp (flush, checkpoint,
// replay) and TrackerServiceSync.cpp (bounded sync).
class TrackerService : public std::enable_shared_from_this<TrackerService> {
 public:
  struct Dependencies {
    Clock& clock;
    ServerClock& serverClock;
    ClockSkewMonitor& skewMonitor;
    Executor& queue;    // "com.halvora.app.tracker"
    Executor& ioQueue;  // "com.halvora.app.tracker.io"
    Executor& main;
    std::function<void(Work)> background;  // the worker pool
    RandomSource& random;
    InputActivity& input;
    FrontWindow& window;
    ScreenshotControl& screenshots;
    PowerEvents& power;
    OfflineQueue& outbox;
    CurrentUserContext& user;
    std::filesystem::path supportDirectory;  // where the checkpoint lives
    // One sync pass (SyncService::flush); blocks.
    std::function<void()> syncPass;
    // Whether a session token is held (APIClient::sessionToken).
    std::function<bool()> hasSession;
    // Posts one idle report (APIClient::postIdleTrack); throws on failure.
    std::function<void(const IdleTrackRequest&)> postIdleTrack;
    // Keeps an idle report for a later sync pass, with its user
    // (PendingIdleQueue::enqueue).
    std::function<void(const IdleTrackRequest&, std::optional<std::int64_t> userId)> queueIdleReport;
    // Retries held keychain writes (KeychainStore::flushDeferred).
    std::function<void()> flushDeferredKeychain;
    // The bounded sync's waits. Unset: real sleeps and waits.
    std::function<void(Millis)> sleep{};
    std::function<bool(const std::shared_future<void>&, Millis)> waitFor{};
  };

  // Every piece of work the engine schedules holds it weakly, so it lives
  // in a shared_ptr.
  static std::shared_ptr<TrackerService> create(Dependencies dependencies);

  TrackerService(const TrackerService&) = delete;
  TrackerService& operator=(const TrackerService&) = delete;

  // Set once, before the first start. All run on `main`.
  // Today's live total and today's credited total, after every tick.
  std::function<void(std::int64_t live, std::int64_t credited)> onTick;
  // Idle detected: its start (back-dated to the last input) and today's
  // total at that instant.
  std::function<void(WallTime idleStart, std::int64_t today)> onIdle;
  std::function<void()> onResume;
  // Tracking ended from the idle state.
  std::function<void()> onStopped;
  // Sleep or screen lock while tracking and not idle; wake or unlock while
  // tracking.
  std::function<void()> onPresencePause;
  std::function<void()> onPresenceResume;

  // Settings from the server, written before a session starts.
  std::atomic<int> idleThreshold{180};
  std::atomic<int> screenshotInterval{300};

  bool isTracking() const;
  bool isIdle() const;
  std::optional<std::int64_t> trackingProjectId() const;
  std::optional<std::int64_t> trackingTaskId() const;
  bool screenshotsEnabled() const;
  // Held exactly while the tick timer runs. On this platform it is
  // bookkeeping only: the machine may still go to sleep when idle.
  bool napGuardHeld() const;

  // Starts a session; ignored while one runs.
  void start(std::int64_t projectId, std::optional<std::int64_t> taskId, std::int64_t todayBaseSeconds);
  // Ends the session and returns today's total at the stop instant (the
  // idle start when idle); none when not tracking. The open span becomes
  // chunks on the tracker queue; its checkpoint goes once they are queued.
  std::optional<std::int64_t> stop();
  void setScreenshotsEnabled(bool enabled);
  // A task created offline got its server id.
  void retargetTask(std::int64_t from, std::int64_t to);
  // The day rolled over at `dayStart`, placed on the uptime clock: today's
  // total restarts at what the running session counted since then (up to
  // the idle start while idle), and the session goes on. Returns that total;
  // 0 outside a session. Blocks until the tracker queue has run it: call it
  // from a worker thread.
  std::int64_t rebaseTodayFrom(Nanos dayStart);
  // Adopts the server's total of today under the running session and
  // returns the resulting live total (the server's value outside a running,
  // non-idle session). Blocks until the tracker queue has run it: call it
  // from a worker thread.
  std::int64_t adoptAuthoritativeToday(std::int64_t serverSeconds);
  // The idle prompt's two answers.
  void resumeFromIdle();
  void dismissIdle();

  // Close the open chunk into the outbox, start a forced screenshot upload
  // and run sync passes while chunks wait and time is left. Block: call
  // them from a worker thread. The logout form returns no earlier than
  // `minHoldMillis` after entry.
  void syncNow(std::int64_t maxMillis);
  void syncPendingForLogout(std::int64_t maxMillis, std::int64_t minHoldMillis);

  // Replays a crash checkpoint into the outbox and runs one sync pass;
  // returns the seconds queued (0 when nothing was replayed). Blocks: call it
  // from a worker thread at start-up, before any session starts.
  std::int64_t recoverIfNeeded();

 private:
  explicit TrackerService(Dependencies dependencies);

  // TrackerService.cpp
  // Hands any step of the wall clock since the engine last looked to the
  // skew monitor, which then corrects the server-aligned clock: stamps taken
  // after an idle hour or a pause between sessions stay on the same line as
  // those before it.
  void noticeClockStep();
  // The server-aligned present, after noticeClockStep().
  WallTime now();
  // Whether the session of `generation` (its stop count when it started or
  // resumed) still runs and is not idle. Called with snapLock_ held.
  bool runningLocked(std::uint64_t generation) const;
  // The tick timer and the screenshot schedule of the session of
  // `generation`; neither starts, or stays started, once that session has
  // stopped or gone idle, whichever thread stopped it and whenever.
  void startTimer(std::uint64_t generation);
  void startScreenshots(std::uint64_t generation);
  // The larger of the credited seconds and the uptime since the session
  // started. Called with snapLock_ held.
  std::int64_t sessionElapsedSecondsLocked() const;
  // The session's seconds before its idle start. Called with snapLock_ held.
  std::int64_t secondsBeforeIdleLocked() const;
  std::int64_t todayAtIdleStartLocked() const;
  void postMain(std::function<void(TrackerService&)> work);
  void onQueue(std::function<void(TrackerService&)> work);
  // Runs `work` on the tracker queue with snapLock_ held and waits for its
  // answer; `ifGone` when the service went first. From a worker thread.
  std::int64_t askQueue(std::int64_t ifGone, std::function<std::int64_t(TrackerService&)> work);

  // TrackerServiceTick.cpp
  void onTickInternal();
  // True when idle was entered (the tick then ends).
  bool checkIdle();
  std::int64_t creditSeconds();
  bool classifyActivity(const InputCounts& counts, std::int64_t credited);
  void credit(std::int64_t seconds, bool active, const InputCounts& counts);
  void creditFrontWindow(std::int64_t seconds);
  // The page table's key of the front window's page, "website|address", in
  // storage kept from tick to tick.
  const std::string& pageKey(const WindowSnapshot& front);
  void report();

  // TrackerServiceIdle.cpp
  // Idle from the last input, `sinceLastInput` ago.
  void triggerIdle(Nanos sinceLastInput);
  void trimActivityBuildup(WallTime since);
  void resumeFromIdleInternal();
  void dismissIdleInternal();
  // Leaves the idle state at `ended` and returns the idle period's report;
  // none, with nothing changed, when the session is no longer tracking and
  // idle. Called with snapLock_ held.
  std::optional<IdleTrackRequest> endIdleLocked(bool resumed, WallTime ended);
  // A resolution that found the session no longer idle.
  void lateResolution();
  // Sends the report, or keeps it for a later sync pass when it cannot go.
  void postIdleTrack(const IdleTrackRequest& request);

  // TrackerServicePower.cpp
  void startPowerMonitor();
  void handleSleep();
  void handleWake();
  // The rest runs on `queue`. A suspend is handled once, whichever of its
  // sleep signal, its wake signal and the next tick comes first and however
  // late: the span closes at the sleep (the signal's instant, or the last
  // tick when no signal came before it), nothing asleep is credited, and the
  // application hears one pause.
  void sleepInternal(WallTime at, const std::function<void()>& whenQueued);
  void wakeInternal();
  // Whether the machine was suspended since the last tick: boot time then
  // grew more than uptime did.
  bool suspendedSinceLastTick() const;
  // A suspend since the last tick, noticed after the wake.
  void resumeAfterSuspend(const std::function<void()>& whenQueued);
  // The machine has been awake since `awakeSince`: the span restarts there.
  void wakeUp(WallTime awakeSince);
  // Whether a sleep or wake signal is the late one of a suspend already
  // handled without it.
  bool lateSignal() const;
  void pauseIfTracking();

  // TrackerServiceChunks.cpp
  ChunkBuilder::FlushInput flushInput(std::optional<WallTime> clipTo, std::optional<ChunkBuilder::Attribution> target) const;
  // Builds the open span's chunks and hands them to ioQueue: appended in
  // order, then the checkpoint deleted, then one sync pass started on
  // `background`. Without chunks only the checkpoint is deleted.
  // `whenQueued` runs on ioQueue after that work.
  void flush(std::optional<WallTime> clipTo, std::optional<ChunkBuilder::Attribution> target,
             std::function<void()> whenQueued = {});
  void writeCheckpoint();
  void clearCheckpoint() const;

  // TrackerServiceSync.cpp
  void syncBounded(std::int64_t maxMillis);
  // The open span's chunks into the outbox (checkpoint deleted after them);
  // no sync pass, and the checkpoint stays when nothing was built.
  void flushPendingNow(WallTime clipTo);
  bool awaitBounded(const std::shared_future<void>& task, std::int64_t ms) const;
  std::int64_t elapsedMillis(Nanos since) const;

  Dependencies deps_;
  ClockStepWatch stepWatch_{deps_.clock};

  // Guards the state other threads read or change: the session's flags,
  // ids, start, credited seconds and today's base, the idle start and its
  // suppression, the timer and the nap guard. Never held while calling out.
  mutable std::mutex snapLock_;
  bool isTracking_ = false;
  bool isIdle_ = false;
  std::optional<std::int64_t> projectId_;
  std::optional<std::int64_t> taskId_;
  bool screenshotsEnabled_ = true;
  WallTime sessionStart_{};
  // Durations are measured on clocks no one sets: time tracked on uptime,
  // which stands still while the machine sleeps; time away on boot time,
  // which does not.
  Nanos sessionStartUptime_{};
  std::int64_t sessionSecs_ = 0;
  std::int64_t todayBase_ = 0;
  WallTime idleStartedAt_{};
  Nanos idleStartUptime_{};
  Nanos idleStartBoot_{};
  // Uptime before which idle is not entered again: measured on the
  // monotonic clock, so setting the wall clock back cannot stretch it.
  std::optional<Nanos> idleSuppressedUntil_;
  // Counts the ends of sessions (stop, or the idle prompt's stop answer).
  std::uint64_t stopGeneration_ = 0;
  TimerHandle timer_;
  bool napGuard_ = false;

  // Owned by `queue`.
  OpenChunk chunk_;
  CheckpointEncoder checkpointEncoder_;
  // The front window as last read, and the key of its page; kept so that a
  // tick reuses their storage.
  WindowSnapshot front_;
  std::string pageKey_;
  std::int64_t flushJitterSecs_ = 0;
  std::int64_t lastFlushSecs_ = 0;
  std::int64_t lastCheckpointSecs_ = 0;
  // The last tick's uptime, boot time and server-aligned stamp; no uptime
  // before the first tick of a run of ticks.
  std::optional<Nanos> lastTickUptime_;
  Nanos lastTickBoot_{};
  WallTime lastTickAt_{};
  // A sleep signal closed the span and no wake has followed yet.
  bool sleepClosed_ = false;
  // When a suspend was last handled after the fact (uptime), and the time
  // spent suspended so far then (boot time less uptime).
  std::optional<Nanos> suspendHandledAt_;
  Nanos suspendedTotalThen_{};
  bool osActivityFallbackLogged_ = false;
  bool osActivityFallbackSent_ = false;
  double osActivityFallbackSince_ = 0;
  std::optional<Nanos> lastStarveReport_;

  // Where each tick leaves today's totals for the main thread.
  TodayTotalsHandOff todayTotals_;

  // A checkpoint text whose write on `ioQueue` is done, kept for the storage
  // it holds: the next checkpoint is made in it.
  std::mutex spareTextLock_;
  std::string spareCheckpointText_;
};

}  // namespace halvora
