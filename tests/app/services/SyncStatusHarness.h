#pragma once

#include <deque>
#include <memory>

#include "app/services/SyncStatus.h"
#include "support/APIClientHarness.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/sync/SyncService.h"
#include "platform/net/NetworkPathSource.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora::test {

// A network path the test reports by hand, as the monitor's thread would.
class FakePathSource final : public NetworkPathSource {
 public:
  bool start(Handler handler) override {
    this->handler = std::move(handler);
    return true;
  }
  void report(bool usable) { handler(usable); }

  Handler handler;
};

// A SyncStatus on a TestExecutor over a real sync pass and API client (a
// loopback server), its own clock-skew monitor on the fake clock, a path
// source the test drives, background work the test runs when it likes and
// reconnection delays taken from `delays` (0 once it is empty).
struct SyncStatusHarness {
  APIClientHarness api;
  TempDir support;
  PendingTaskQueue tasks{support.path(), api.clock};
  ServerClock serverClock{api.clock, api.skew};
  OfflineQueue chunks{support.path(), api.clock, api.skew, serverClock, tasks};
  PendingIdleQueue idleReports{support.path(), api.client, api.user, tasks, api.clock};
  SyncService sync{api.client, chunks, idleReports, tasks, api.skew, api.clock};
  // The verdicts the status follows; the API client reports the loopback
  // server's real dates to a monitor of its own.
  ClockSkewMonitor skew{api.clock};
  FakePathSource paths;
  TestExecutor main{api.clock};
  std::deque<Work> background;
  std::deque<int> delays;

  std::unique_ptr<SyncStatus> owned = std::make_unique<SyncStatus>(SyncStatus::Dependencies{
      .sync = sync,
      .skew = skew,
      .api = api.client,
      .paths = paths,
      .main = main,
      .background = [this](Work work) { background.push_back(std::move(work)); },
      .reconnectDelaySeconds =
          [this] {
            if (delays.empty()) return 0;
            const int delay = delays.front();
            delays.pop_front();
            return delay;
          }});
  SyncStatus& status = *owned;

  FakeClock& clock() { return api.clock; }

  // Runs the background work queued so far and what it queues, with the
  // main executor's due work after each item.
  void runBackground() {
    main.runUntilIdle();
    while (!background.empty()) {
      Work job = std::move(background.front());
      background.pop_front();
      job();
      main.runUntilIdle();
    }
  }

  void destroyStatus() { owned.reset(); }
};

}  // namespace halvora::test
