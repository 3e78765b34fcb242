#include "app/services/SyncStatus.h"

#include <chrono>
#include <exception>
#include <random>

#include "core/api/APIClient.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/log/Log.h"
#include "core/sync/SyncService.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/net/NetworkPathMonitor.h"

namespace halvora {
namespace {

constexpr Millis kProbeInterval{30'000};
// Unspread: the passes of many agents are already spread by when their
// chunks were cut.
constexpr ReconnectBackoff::Settings kRetryBackoff{.first = Millis{30'000}, .ceiling = Millis{300'000}, .jitter = 0};

}  // namespace

// The clock probe's loop state, main thread only.
struct SyncStatus::Probe {
  bool cancelled = false;
  TimerHandle wait;
};

SyncStatus& SyncStatus::shared() {
  static SyncStatus* instance = [] {
    static NetworkPathMonitor* monitor = new NetworkPathMonitor();
    return new SyncStatus(Dependencies{
        .sync = SyncService::shared(),
        .skew = ClockSkewMonitor::shared(),
        .api = APIClient::shared(),
        .paths = *monitor,
        .main = MainExecutor::shared(),
        .background = [](Work work) { WorkerPool::shared().post(std::move(work)); },
        .reconnectDelaySeconds = [] {
          static std::mt19937 random{std::random_device{}()};
          return std::uniform_int_distribution<int>(0, 14)(random);
        }});
  }();
  return *instance;
}

SyncStatus::SyncStatus(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      alive_(std::make_shared<SyncStatus*>(this)),
      retryBackoff_(kRetryBackoff, [] { return 0.5; }) {
  // The callbacks may outlive this object (the services are process-wide),
  // so they hold only what stays valid: the executor and a weak reference.
  const MainHop hop = mainHop();
  deps_.sync.onStatus = [hop](const SyncSnapshot& snapshot) {
    hop([snapshot](SyncStatus& self) { self.apply(snapshot); });
  };
  if (!deps_.paths.start([hop](bool usable) { hop([usable](SyncStatus& self) { self.setOnline(usable); }); }))
    Log::warn("Network path cannot be watched; the network counts as usable");
  deps_.skew.onChange = [hop, background = deps_.background, &sync = deps_.sync](bool ahead, double seconds) {
    hop([ahead, seconds](SyncStatus& self) { self.applyVerdict(ahead, seconds); });
    // Without waiting for the main thread: the held chunks may go now.
    if (!ahead) background([&sync] { sync.flush(); });
  };
  deps_.skew.onHoldChange = [hop](bool holding) {
    hop([holding](SyncStatus& self) {
      self.clockHold.set(holding);
      self.token.set(self.token() + 1);
    });
  };
}

SyncStatus::~SyncStatus() {
  if (skewProbe_) skewProbe_->wait.cancel();
  retryTimer_.cancel();
}

void SyncStatus::MainHop::operator()(std::function<void(SyncStatus&)> work) const {
  main.async([target = target, work = std::move(work)] {
    if (auto self = target.lock()) work(**self);
  });
}

SyncStatus::MainHop SyncStatus::mainHop() const { return MainHop{deps_.main, alive_}; }

void SyncStatus::apply(const SyncSnapshot& snapshot) {
  phase.set(snapshot.phase);
  total.set(snapshot.total);
  completed.set(snapshot.completed);
  failed.set(snapshot.failed);
  pending.set(snapshot.pending);
  message.set(snapshot.message);
  token.set(token() + 1);
  if (snapshot.phase == SyncPhase::error) {
    scheduleRetry(snapshot.completed > 0);
  } else if (snapshot.phase == SyncPhase::success) {
    retryTimer_.cancel();
    retryBackoff_.reset();
  }
}

void SyncStatus::scheduleRetry(bool progressed) {
  if (progressed) retryBackoff_.reset();
  // One retry armed at a time: a failed pass from elsewhere (a cut chunk,
  // a reconnection) counts as an attempt and moves it on.
  retryTimer_.cancel();
  retryTimer_ = deps_.main.asyncAfter(retryBackoff_.next(), [background = deps_.background, &sync = deps_.sync] {
    background([&sync] { sync.flush(); });
  });
}

void SyncStatus::setOnline(bool online) {
  if (online == isOnline()) return;
  isOnline.set(online);
  token.set(token() + 1);
  if (!online) return;
  // Each reconnection schedules a pass of its own; they are never merged.
  const Millis delay = std::chrono::seconds(deps_.reconnectDelaySeconds());
  deps_.main.asyncAfter(delay, [background = deps_.background, &sync = deps_.sync] {
    background([&sync] { sync.flush(); });
  });
  if (onOnlineRestored) onOnlineRestored();
}

void SyncStatus::applyVerdict(bool ahead, double seconds) {
  clockSkewed.set(ahead);
  skewSeconds.set(seconds);
  token.set(token() + 1);
  if (ahead) {
    startSkewProbe();
  } else if (skewProbe_) {
    skewProbe_->cancelled = true;
    skewProbe_->wait.cancel();
    skewProbe_.reset();
  }
}

void SyncStatus::startSkewProbe() {
  if (skewProbe_) return;
  skewProbe_ = std::make_shared<Probe>();
  waitThenProbe(skewProbe_);
}

void SyncStatus::waitThenProbe(std::shared_ptr<Probe> probe) {
  probe->wait = deps_.main.asyncAfter(kProbeInterval, [hop = mainHop(), background = deps_.background,
                                                       &api = deps_.api, probe] {
    if (probe->cancelled) return;
    // Only the answer's Date header matters: the API client hands it to the
    // clock-skew monitor, which may clear its verdict.
    background([hop, &api, probe] {
      try {
        api.getProtected("util/settings");
      } catch (const std::exception&) {
        // Not signed in, an error status, no network: the next round asks again.
      }
      hop([probe](SyncStatus& self) {
        if (!probe->cancelled) self.waitThenProbe(probe);
      });
    });
  });
}

}  // namespace halvora
