#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/session/CurrentUserContext.h"
#include "support/FakeClock.h"
#include "support/FakeFrontWindow.h"
#include "support/FakeInputActivity.h"
#include "support/FakePowerEvents.h"
#include "support/RecordingScreenshotControl.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"
#include "tracker/engine/TrackerService.h"

namespace halvora {

// A tracker over fakes whose queue is an executor run by hand (one tick per
// advance of a second), its file work on `io` and its callbacks on `main`.
// Nothing leaves it: no sync pass, session or idle report.
template <class Queue = test::TestExecutor>
struct TrackerBenchRig {
  TrackerBenchRig(Executor& io, Executor& main) : io(io), main(main) {}

  Executor& io;
  Executor& main;
  test::FakeClock clock;
  Queue queue{clock};
  ClockSkewMonitor skew{clock};
  ServerClock serverClock{clock, skew};
  test::TempDir support;
  PendingTaskQueue tasks{support.path(), clock};
  OfflineQueue outbox{support.path(), clock, skew, serverClock, tasks};
  CurrentUserContext user{clock};
  test::FakeInputActivity input;
  test::FakeFrontWindow window;
  test::RecordingScreenshotControl shots;
  test::FakePowerEvents power;
  // Draws 0 every time: no jitter, so the cadence flush comes at 600 s.
  RandomSource random{[] { return std::uint64_t{0}; }};
  std::shared_ptr<TrackerService> tracker = TrackerService::create({
      .clock = clock,
      .serverClock = serverClock,
      .skewMonitor = skew,
      .queue = queue,
      .ioQueue = io,
      .main = main,
      .background = [](Work) {},
      .random = random,
      .input = input,
      .window = window,
      .screenshots = shots,
      .power = power,
      .outbox = outbox,
      .user = user,
      .supportDirectory = support.path(),
      .syncPass = [] {},
      .hasSession = [] { return false; },
      .postIdleTrack = [](const IdleTrackRequest&) {},
      .queueIdleReport = [](const IdleTrackRequest&, std::optional<std::int64_t>) {},
      .flushDeferredKeychain = [] {},
  });
};

}  // namespace halvora
