#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Executor.h"
#include "platform/input/IdleCounter.h"
#include "platform/input/InputTap.h"
#include "platform/time/Clock.h"
#include "tracker/input/InputActivity.h"

namespace halvora {

// The agent's only direct view of the keyboard and mouse. While tracking runs
// it holds an input tap, counts key presses and mouse actions for the tick,
// and keeps 1.5 s of history to tell real input from phantom resets of the
// session's idle counter. It also watches the tap and rebuilds it when it
// goes deaf.
class InputMonitor final : public InputActivity {
 public:
  struct Dependencies {
    Clock& clock;
    Executor& createQueue;  // tap creation and teardown run here, one at a time
    InputTapFactory& taps;
    IdleCounter& idleCounter;
  };

  explicit InputMonitor(Dependencies dependencies);
  // Tears a live tap down at once.
  ~InputMonitor() override;
  InputMonitor(const InputMonitor&) = delete;
  InputMonitor& operator=(const InputMonitor&) = delete;

  // Over XInput2 and the idle counter of $DISPLAY, creating on the
  // queue "com.halvora.app.inputmonitor.create".
  static InputMonitor& shared();

  // Whether a tap could be made now (display reachable, XInput 2.1, no
  // Wayland session).
  static bool hasInputMonitoringPermission();

  void start() override;
  void stop() override;
  void restart() override;

  InputCounts drainCounts() override;
  int64_t filteredIdleSeconds() override;
  void checkHealth() override;
  bool isTapAlive() const override;
  bool isTapDelivering() const override;
  int64_t lastRawOsIdle() const override { return lastRawOsIdle_.load(); }
  std::string idleDiagnostics() override;
  void resetIdleAnchor() override;
  void setPhantomTrustWindow(double seconds) override { phantomTrustWindow_.store(seconds); }

  // Scheduled on the main executor when no tap can be made (once per process)
  // and when the watchdog gives up. Set once, before start().
  std::function<void()> onPermissionProblem;

 private:
  enum class InputKind { keyboard, deliberate, mousemove };
  // Times are uptime (Clock::uptime), kept in nanoseconds so that spacings
  // such as "exactly 0.2 s" compare exactly.
  struct RecentEvent {
    Nanos at;
    InputKind kind;
  };
  struct RecentPosition {
    Nanos at;
    double x;
    double y;
  };
  static constexpr Nanos never = std::chrono::seconds(-1000);

  struct OsIdle {
    int64_t raw;   // seconds, truncated
    int64_t idle;  // never negative
  };

  // Lets the tap's thread reach the monitor only while it lives: the tap's
  // callbacks take the mutex for the length of their call, and the
  // destructor clears `monitor` under it. Queued work only checks it: the
  // monitor is destroyed (tests) only while its create queue is idle.
  struct Guard {
    explicit Guard(InputMonitor* target) : monitor(target) {}
    std::mutex mutex;
    InputMonitor* monitor;
  };
  template <class F>
  static void withMonitor(const std::shared_ptr<Guard>& guard, F&& f) {
    std::lock_guard lock(guard->mutex);
    if (guard->monitor) f(*guard->monitor);
  }

  OsIdle readOsIdle();
  void handle(const InputEvent& event);
  void tapLost(std::uint64_t id);
  void scheduleCreate(Nanos delay);
  void createTapOffLock();
  // Puts the teardown of a taken tap on the create queue.
  void tearDown(std::shared_ptr<InputTap> tap);
  void notifyPermissionProblem();
  void resetFilterStateLocked();
  void pruneRecentLocked(Nanos now);
  bool credibleLocked() const;
  void clearAnchorLocked();
  void setAnchorLocked(int64_t seconds, Nanos at);

  Clock& clock_;
  Executor& createQueue_;
  InputTapFactory& taps_;
  IdleCounter& idleCounter_;
  const std::shared_ptr<Guard> guard_;
  std::atomic<std::uint64_t> nextTapId_{0};

  mutable std::mutex lock_;
  // Shared so that its teardown can travel in a queued closure.
  std::shared_ptr<InputTap> tap_;
  std::uint64_t tapId_ = 0;
  int64_t keyboardCount_ = 0;
  int64_t mouseCount_ = 0;
  Nanos lastMouseMove_ = never;
  
  bool permissionNotified_ = false;
  bool wantsRunning_ = false;
  bool createInFlight_ = false;
  double createBackoff_ = 10.0;
  int64_t recreatesThisSession_ = 0;
  Nanos lastRecreateAt_ = never;
  bool recreateCapReported_ = false;
  bool permissionLostReported_ = false;
  bool revokedReportSentThisLaunch_ = false;
  Nanos lastPreflightAt_ = never;
  Nanos lastEventAt_ = never;
  std::deque<RecentEvent> recentEvents_;
  std::deque<RecentPosition> recentPositions_;
  std::optional<Nanos> firstLowOsAt_;
  int64_t idleAnchorSeconds_ = 0;
  std::optional<Nanos> idleAnchorAt_;
  Nanos lastPhantomLogAt_ = never;
  int64_t eventsInWindow_ = 0;
  WallTime lastHealthCheckAt_;
  int64_t consecutiveDeadWindows_ = 0;
  Nanos lastRealInputAt_ = never;
  Nanos lastCredibilityLogAt_ = never;
  std::atomic<double> phantomTrustWindow_{600.0};
  std::atomic<int64_t> lastRawOsIdle_{0};
};

}  // namespace halvora
