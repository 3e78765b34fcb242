#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/state/ObservableObject.h"
#include "app/state/Published.h"
#include "core/sync/SyncPhase.h"
#include "core/sync/SyncSnapshot.h"
#include "platform/dispatch/Executor.h"
#include "platform/socketio/ReconnectBackoff.h"

namespace halvora {

class APIClient;
class ClockSkewMonitor;
class NetworkPathSource;
class SyncService;

// The three conditions the status banner tells the user about, as published
// values that change on the main thread only: how the last sync pass went,
// whether the network path is usable, and whether the local clock is judged
// ahead of the server or a chunk is held until real time catches up. Every
// change counts in `token`. When the network comes back it tells the
// application at once and starts a sync pass 0 to 14 s later; while the
// clock is judged ahead it asks the server for its settings every 30 s, only
// so that fresh server dates reach the clock-skew monitor; when the verdict
// clears it stops asking and starts a pass at once. While the outbox holds
// chunks after a failed pass it starts a pass of its own on a back-off (30 s
// doubling to 5 minutes, back to 30 s after any chunk got through), since
// nothing else may come to retry them: a stopped timer cuts no chunks, and a
// server outage behind a working network changes no path.
//
// It is the only writer of SyncService::onStatus and of the clock-skew
// monitor's onChange and onHoldChange. Their callbacks arrive on other
// threads and only hand their values to the main executor.
class SyncStatus final : public ObservableObject {
 public:
  struct Dependencies {
    SyncService& sync;
    ClockSkewMonitor& skew;
    APIClient& api;
    NetworkPathSource& paths;
    Executor& main;
    // Runs blocking work (a sync pass, a probe request) off the main thread.
    std::function<void(Work)> background;
    // The wait before the pass after a reconnection, in whole seconds 0-14.
    std::function<int()> reconnectDelaySeconds;
  };

  // On the process-wide services, the rtnetlink path monitor, the main
  // executor and the worker pool; made on first use, never destroyed.
  static SyncStatus& shared();

  // Installs the callbacks and starts the path source.
  explicit SyncStatus(Dependencies dependencies);
  // Work still scheduled by the callbacks does nothing afterwards.
  ~SyncStatus();
  SyncStatus(const SyncStatus&) = delete;
  SyncStatus& operator=(const SyncStatus&) = delete;

  // The last snapshot, field by field.
  Published<SyncPhase> phase{*this, SyncPhase::idle};
  Published<std::int64_t> total{*this, 0};
  Published<std::int64_t> completed{*this, 0};
  Published<std::int64_t> failed{*this, 0};
  Published<std::int64_t> pending{*this, 0};
  Published<std::string> message{*this, ""};
  Published<bool> isOnline{*this, true};
  // Grows by one at every change below; never reset.
  Published<std::int64_t> token{*this, 0};
  Published<bool> clockSkewed{*this, false};
  // As reported when the clock was first judged ahead; 0 when not ahead.
  Published<double> skewSeconds{*this, 0.0};
  Published<bool> clockHold{*this, false};

  // Run on the main thread each time the network path turns usable again,
  // before the pass that follows. Set by the application state.
  std::function<void()> onOnlineRestored;

  // Takes every field of the snapshot, then counts the change (also for a
  // snapshot equal to the last); a failure (re)arms the retry, a success
  // ends it. Main thread.
  void apply(const SyncSnapshot& snapshot);

  // Whether the clock probe is running (tests and diagnostics).
  bool isProbing() const { return skewProbe_ != nullptr; }

 private:
  struct Probe;

  void setOnline(bool online);
  void applyVerdict(bool ahead, double seconds);
  void startSkewProbe();
  void scheduleRetry(bool progressed);
  void waitThenProbe(std::shared_ptr<Probe> probe);

  // Runs work on the main executor if the status still exists by then.
  struct MainHop {
    Executor& main;
    std::weak_ptr<SyncStatus*> target;
    void operator()(std::function<void(SyncStatus&)> work) const;
  };
  MainHop mainHop() const;

  Dependencies deps_;
  std::shared_ptr<SyncStatus*> alive_;
  std::shared_ptr<Probe> skewProbe_;
  ReconnectBackoff retryBackoff_;
  TimerHandle retryTimer_;
};

}  // namespace halvora
