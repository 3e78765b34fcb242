#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/session/CurrentUserContext.h"
#include "core/store/TrackingCheckpoint.h"
#include "platform/time/TimeFormat.h"
#include "support/FakeClock.h"
#include "support/FakeFrontWindow.h"
#include "support/FakeHttpClient.h"
#include "support/FakeInputActivity.h"
#include "support/FakePowerEvents.h"
#include "support/FakeSecretBackend.h"
#include "support/RecordingScreenshotControl.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "tracker/engine/TrackerService.h"

namespace halvora::test {

using namespace std::chrono_literals;

// "HH:MM:SS" of the fake clock's day, 2026-01-15, in UTC.
inline WallTime at(const std::string& hms) {
  return TimeFormat::parseWireText("2026-01-15 " + hms).value();
}
inline std::string wire(const std::string& hms) { return "2026-01-15 " + hms; }

// A tracker over fake monitors on one virtual-time executor (its queue, its
// I/O queue, the main thread and, unless a test says otherwise, the
// background work), with a real outbox in a temporary support folder and a
// fixed random source. Sync passes and idle posts are counted and recorded
// instead of sent; a test may replace either.
struct TrackerHarness {
  FakeClock clock;
  TestExecutor executor{clock};
  // The I/O queue apart, so a test can hold file work back.
  TestExecutor io{clock};
  ClockSkewMonitor skew{clock};
  ServerClock serverClock{clock, skew};
  TempDir support;
  FakeSecretBackend secrets;
  KeychainStore keychain{secrets, executor, support.path(), [this] { return proof.fallbackEncryptionKey(); }};
  DeviceProof proof{keychain, support.path(), clock};
  CurrentUserContext user{clock};
  FakeHttpClient http;
  APIClient client{"http://127.0.0.1:9/api", http, keychain, proof, skew, user, clock};
  PendingTaskQueue tasks{support.path(), clock};
  OfflineQueue outbox{support.path(), clock, skew, serverClock, tasks};
  PendingIdleQueue idleOutbox{support.path(), client, user, tasks, clock};
  FakeInputActivity input;
  FakeFrontWindow window;
  RecordingScreenshotControl shots;
  FakePowerEvents power;
  PowerEvents& powerEvents;
  std::mt19937_64 engine{20260115};
  RandomSource random{[this] { return engine(); }};

  std::atomic<int> syncPasses{0};
  std::atomic<int> keychainFlushes{0};
  std::function<void()> syncPass = [this] { ++syncPasses; };
  std::function<void(Work)> background = [this](Work work) { executor.async(std::move(work)); };
  // Throws what `idleFailure` names, else records the report.
  std::function<void(const IdleTrackRequest&)> postIdle = [this](const IdleTrackRequest& request) {
    if (idleFailure) throw std::runtime_error(*idleFailure);
    std::lock_guard lock(mutex);
    postedIdle.push_back(request);
  };
  std::optional<std::string> idleFailure;
  bool session = true;
  std::function<void(Millis)> sleep{};
  std::function<bool(const std::shared_future<void>&, Millis)> waitFor{};
  // The main thread's executor apart from `executor`, for the next build().
  Executor* main = nullptr;
  // A real active-window monitor in place of `window`, for the next build().
  FrontWindow* frontWindow = nullptr;

  std::mutex mutex;
  std::vector<IdleTrackRequest> postedIdle;
  // Every callback as one line: "tick <live> <credited>", "idle <time>
  // <today>", "resume", "stopped", "pause", "presenceResume".
  std::vector<std::string> callbacks;

  std::shared_ptr<TrackerService> tracker;

  // `startAt`: the wall clock's reading before anything reads it (the
  // server-aligned clock never goes back once read). `powerEvents`: a real
  // power monitor in place of `power`.
  explicit TrackerHarness(std::optional<WallTime> startAt = std::nullopt, PowerEvents* powerEvents = nullptr)
      : powerEvents(powerEvents ? *powerEvents : power) {
    if (startAt) clock.setWall(*startAt);
    build();
  }

  void build() {
    tracker = TrackerService::create({
        .clock = clock,
        .serverClock = serverClock,
        .skewMonitor = skew,
        .queue = executor,
        .ioQueue = io,
        .main = main ? *main : executor,
        .background = [this](Work work) { background(std::move(work)); },
        .random = random,
        .input = input,
        .window = frontWindow ? *frontWindow : window,
        .screenshots = shots,
        .power = powerEvents,
        .outbox = outbox,
        .user = user,
        .supportDirectory = support.path(),
        .syncPass = [this] { syncPass(); },
        .hasSession = [this] { return session; },
        .postIdleTrack = [this](const IdleTrackRequest& request) { postIdle(request); },
        .queueIdleReport = [this](const IdleTrackRequest& request,
                                  std::optional<std::int64_t> owner) { idleOutbox.enqueue(request, owner); },
        .flushDeferredKeychain = [this] { ++keychainFlushes; },
        .sleep = [this](Millis d) { sleep ? sleep(d) : clock.advance(d); },
        .waitFor = [this](const std::shared_future<void>& task, Millis limit) {
          return waitFor ? waitFor(task, limit) : task.wait_for(0s) == std::future_status::ready;
        },
    });
    tracker->onTick = [this](std::int64_t live, std::int64_t credited) {
      record("tick " + std::to_string(live) + " " + std::to_string(credited));
    };
    tracker->onIdle = [this](WallTime start, std::int64_t today) {
      record("idle " + TimeFormat::wireText(start) + " " + std::to_string(today));
    };
    tracker->onResume = [this] { record("resume"); };
    tracker->onStopped = [this] { record("stopped"); };
    tracker->onPresencePause = [this] { record("pause"); };
    tracker->onPresenceResume = [this] { record("presenceResume"); };
  }

  void record(std::string line) {
    std::lock_guard lock(mutex);
    callbacks.push_back(std::move(line));
  }
  std::vector<std::string> takeCallbacks() {
    std::lock_guard lock(mutex);
    return std::exchange(callbacks, {});
  }
  // The callbacks other than ticks.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& line : takeCallbacks())
      if (!line.starts_with("tick ")) out.push_back(line);
    return out;
  }

  // Runs everything ready on the tracker's executors.
  void pump() {
    do {
      executor.runUntilIdle();
      io.runUntilIdle();
    } while (executor.pendingCount() + io.pendingCount() > timersPending());
  }
  // The tick timer, while it runs.
  std::size_t timersPending() const { return tracker->napGuardHeld() ? 1 : 0; }
  void second() {
    executor.advance(1s);
    pump();
  }

  // One second with input: the tick at its end drains it.
  void activeSecond(int keyboard = 1, int mouse = 1) {
    input.addInput(keyboard, mouse);
    input.idleSeconds = 0;
    second();
  }
  void activeSeconds(int n, int keyboard = 1, int mouse = 1) {
    for (int i = 0; i < n; ++i) activeSecond(keyboard, mouse);
  }
  // Seconds without input: the filtered idle count grows by one per tick.
  void quietSeconds(int n) {
    for (int i = 0; i < n; ++i) {
      input.idleSeconds = input.idleSeconds + 1;
      second();
    }
  }

  // Runs a blocking call of the tracker on another thread while this one
  // runs the executor, and returns its result.
  template <class F>
  auto offThread(F call) {
    auto result = std::async(std::launch::async, std::move(call));
    while (result.wait_for(0s) != std::future_status::ready) {
      executor.runUntilIdle();
      io.runUntilIdle();
      std::this_thread::yield();
    }
    pump();
    return result.get();
  }

  // The outbox file, parsed; an empty array when there is none.
  nlohmann::json queueFile() const {
    std::ifstream in(support / "track-queue.json");
    if (!in) return nlohmann::json::array();
    return nlohmann::json::parse(in);
  }
  std::vector<TrackPayload> queued() const {
    std::vector<TrackPayload> out;
    for (const auto& chunk : queueFile()) out.push_back(chunk.get<TrackPayload>());
    return out;
  }
  bool hasCheckpoint() const { return std::filesystem::exists(support / TrackingCheckpoint::kFileName); }
  std::optional<TrackingCheckpoint::Contents> checkpoint() { return TrackingCheckpoint::readFull(support.path(), clock); }
};

}  // namespace halvora::test
