#include "tracker/input/InputMonitor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/x11/X11Display.h"
#include "platform/x11/X11IdleCounter.h"
#include "platform/x11/X11InputTapFactory.h"

namespace halvora {

using namespace std::chrono_literals;

namespace {

constexpr Nanos historyWindow = 1500ms;
constexpr std::size_t maxPositions = 64;
constexpr double crediblePath = 30.0;
constexpr Nanos moveSpacing = 200ms;
constexpr Nanos deliveringWindow = 60s;
constexpr Nanos phantomHold = 5s;
constexpr Nanos phantomLogEvery = 5s;
constexpr Nanos credibilityLogEvery = 300s;
constexpr auto healthWindow = 10s;
constexpr Nanos recreateSpacing = 60s;
constexpr Nanos preflightSpacing = 60s;
constexpr int64_t recreateBudget = 5;
constexpr int64_t projectionReport = 300;
// XInput2 raw events reach the root window even while another client grabs
// the keyboard, so there is no state in which the tap goes blind to keys;
// and nothing disables a selection of events once made.
constexpr bool secureInput = false;
constexpr bool wasEnabled = true;

int64_t wholeSeconds(Nanos span) { return std::chrono::duration_cast<std::chrono::seconds>(span).count(); }
double seconds(Nanos span) { return std::chrono::duration<double>(span).count(); }
std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

InputMonitor::InputMonitor(Dependencies dependencies)
    : clock_(dependencies.clock),
      createQueue_(dependencies.createQueue),
      taps_(dependencies.taps),
      idleCounter_(dependencies.idleCounter),
      guard_(std::make_shared<Guard>(this)),
      lastHealthCheckAt_(clock_.now()) {}

InputMonitor::~InputMonitor() {
  {
    std::lock_guard lock(guard_->mutex);
    guard_->monitor = nullptr;
  }
  std::shared_ptr<InputTap> taken;
  {
    std::lock_guard lock(lock_);
    taken = std::move(tap_);
  }
}

InputMonitor& InputMonitor::shared() {
  static InputMonitor* instance = [] {
    if (X11Display::isWaylandSession())
      Log::warn("InputMonitor: Wayland session — keyboard and mouse activity can only be observed on X11");
    auto* queue = new SerialQueue("com.halvora.app.inputmonitor.create");
    auto* taps = new X11InputTapFactory();
    return new InputMonitor({.clock = Clock::system(),
                             .createQueue = *queue,
                             .taps = *taps,
                             .idleCounter = X11IdleCounter::shared()});
  }();
  return *instance;
}

bool InputMonitor::hasInputMonitoringPermission() { return X11InputTapFactory().hasPermission(); }

// --- life cycle of the tap -------------------------------------------------

void InputMonitor::start() {
  bool hadTap;
  {
    std::lock_guard lock(lock_);
    wantsRunning_ = true;
    resetFilterStateLocked();
    recreatesThisSession_ = 0;
    recreateCapReported_ = false;
    consecutiveDeadWindows_ = 0;
    permissionLostReported_ = false;
    lastPreflightAt_ = never;
    hadTap = tap_ != nullptr;
  }
  if (!hadTap) scheduleCreate(Nanos::zero());
}

void InputMonitor::stop() {
  std::shared_ptr<InputTap> taken;
  {
    std::lock_guard lock(lock_);
    wantsRunning_ = false;
    taken = std::move(tap_);
  }
  tearDown(std::move(taken));
}

void InputMonitor::restart() {
  std::shared_ptr<InputTap> taken;
  {
    std::lock_guard lock(lock_);
    wantsRunning_ = true;
    taken = std::move(tap_);
    resetFilterStateLocked();
    lastRecreateAt_ = clock_.uptime();
  }
  tearDown(std::move(taken));
  scheduleCreate(Nanos::zero());
}

void InputMonitor::tearDown(std::shared_ptr<InputTap> tap) {
  // Destroying the tap joins its thread, which may be waiting for `lock_`
  // in the handler: never done under the lock, and never on the caller's
  // thread, which may be the tracker's.
  createQueue_.async([tap = std::move(tap)]() mutable { tap.reset(); });
}

void InputMonitor::scheduleCreate(Nanos delay) {
  {
    std::lock_guard lock(lock_);
    if (!wantsRunning_ || tap_ || createInFlight_) return;
    createInFlight_ = true;
  }
  createQueue_.asyncAfter(std::chrono::duration_cast<Millis>(delay), [weak = std::weak_ptr<Guard>(guard_)] {
    // Not run under the guard: an attempt whose tap is not kept destroys it,
    // which waits for the tap's thread, which may be waiting for the guard.
    InputMonitor* monitor = nullptr;
    if (auto guard = weak.lock()) {
      std::lock_guard lock(guard->mutex);
      monitor = guard->monitor;
    }
    if (monitor) monitor->createTapOffLock();
  });
}

void InputMonitor::createTapOffLock() {
  const std::uint64_t id = ++nextTapId_;
  std::weak_ptr<Guard> weak = guard_;
  InputTapCallbacks callbacks{
      .onEvent = [weak](const InputEvent& event) {
        if (auto guard = weak.lock()) withMonitor(guard, [&](InputMonitor& monitor) { monitor.handle(event); });
      },
      .onLost = [weak, id] {
        if (auto guard = weak.lock()) withMonitor(guard, [&](InputMonitor& monitor) { monitor.tapLost(id); });
      },
  };
  // Declared before the lock so that a tap that is not kept is destroyed
  // after the lock is released.
  std::shared_ptr<InputTap> created = taps_.create(std::move(callbacks));
  std::unique_lock lock(lock_);
  createInFlight_ = false;
  if (!wantsRunning_) return;       // a stop came in meanwhile
  if (created && tap_) return;      // another attempt won
  if (created) {
    tap_ = std::move(created);
    tapId_ = id;
    createBackoff_ = 10.0;
    eventsInWindow_ = 0;
    lastHealthCheckAt_ = clock_.now();
    lastEventAt_ = clock_.uptime();  // a fresh tap counts as delivering
    lock.unlock();
    Log::info("InputMonitor: event tap installed");
    return;
  }
  const bool notifiedBefore = permissionNotified_;
  permissionNotified_ = true;
  const double delay = createBackoff_;
  createBackoff_ = std::min(delay * 2, 300.0);
  lock.unlock();
  Log::error("InputMonitor: XInput2 tap creation failed — no X11 display with XInput 2.1? Retrying in " +
             std::to_string(static_cast<int64_t>(delay)) + "s");
  if (!notifiedBefore) notifyPermissionProblem();
  scheduleCreate(std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(delay)));
}

void InputMonitor::tapLost(std::uint64_t id) {
  std::shared_ptr<InputTap> taken;
  {
    std::lock_guard lock(lock_);
    if (!tap_ || tapId_ != id) return;
    taken = std::move(tap_);
  }
  Log::warn("InputMonitor: the display of the event tap went away — creating a new tap");
  tearDown(std::move(taken));
  scheduleCreate(Nanos::zero());
}

void InputMonitor::notifyPermissionProblem() {
  MainExecutor::post([callback = onPermissionProblem] {
    if (callback) callback();
  });
}

// --- the handler -----------------------------------------------------------

void InputMonitor::handle(const InputEvent& event) {
  std::lock_guard lock(lock_);
  const Nanos now = clock_.uptime();
  lastEventAt_ = now;
  ++eventsInWindow_;
  switch (event.kind) {
    case InputEventKind::keyPress:
      recentEvents_.push_back({now, InputKind::keyboard});
      pruneRecentLocked(now);
      ++keyboardCount_;
      lastRealInputAt_ = now;
      break;
    case InputEventKind::deliberate:
      recentEvents_.push_back({now, InputKind::deliberate});
      pruneRecentLocked(now);
      ++mouseCount_;
      lastRealInputAt_ = now;
      break;
    case InputEventKind::pointerMove:
      recentPositions_.push_back({now, event.x, event.y});
      pruneRecentLocked(now);
      while (recentPositions_.size() > maxPositions) recentPositions_.pop_front();
      if (now - lastMouseMove_ < moveSpacing) break;
      lastMouseMove_ = now;
      recentEvents_.push_back({now, InputKind::mousemove});
      pruneRecentLocked(now);
      if (credibleLocked()) {
        ++mouseCount_;
        lastRealInputAt_ = now;
      }
      break;
    case InputEventKind::deliveryOnly:
      break;
  }
}

void InputMonitor::pruneRecentLocked(Nanos now) {
  while (!recentEvents_.empty() && now - recentEvents_.front().at > historyWindow) recentEvents_.pop_front();
  while (!recentPositions_.empty() && now - recentPositions_.front().at > historyWindow) recentPositions_.pop_front();
}

bool InputMonitor::credibleLocked() const {
  for (const RecentEvent& event : recentEvents_)
    if (event.kind != InputKind::mousemove) return true;
  if (recentEvents_.size() > 1) return true;
  if (recentPositions_.size() < 2) return false;
  double path = 0;
  for (std::size_t i = 1; i < recentPositions_.size(); ++i) {
    path += std::hypot(recentPositions_[i].x - recentPositions_[i - 1].x,
                       recentPositions_[i].y - recentPositions_[i - 1].y);
  }
  return path >= crediblePath;
}

// --- counters and state ----------------------------------------------------

InputCounts InputMonitor::drainCounts() {
  std::lock_guard lock(lock_);
  InputCounts counts{keyboardCount_, mouseCount_};
  keyboardCount_ = 0;
  mouseCount_ = 0;
  return counts;
}

bool InputMonitor::isTapAlive() const {
  std::lock_guard lock(lock_);
  return tap_ != nullptr;
}

bool InputMonitor::isTapDelivering() const {
  std::lock_guard lock(lock_);
  return tap_ && clock_.uptime() - lastEventAt_ <= deliveringWindow;
}

void InputMonitor::resetIdleAnchor() {
  std::lock_guard lock(lock_);
  resetFilterStateLocked();
}

void InputMonitor::resetFilterStateLocked() {
  recentEvents_.clear();
  recentPositions_.clear();
  firstLowOsAt_.reset();
  idleAnchorAt_.reset();
  idleAnchorSeconds_ = 0;
  lastRealInputAt_ = never;
}

void InputMonitor::clearAnchorLocked() {
  firstLowOsAt_.reset();
  idleAnchorAt_.reset();
  idleAnchorSeconds_ = 0;
}

void InputMonitor::setAnchorLocked(int64_t seconds, Nanos at) {
  firstLowOsAt_.reset();
  idleAnchorSeconds_ = seconds;
  idleAnchorAt_ = at;
}

InputMonitor::OsIdle InputMonitor::readOsIdle() {
  // Read before `lock_` is taken: the counter has a lock of its own, and
  // `lock_` is always the last one taken.
  const int64_t raw = idleCounter_.idleMilliseconds() / 1000;
  return {raw, std::max<int64_t>(raw, 0)};
}

// --- the phantom filter ----------------------------------------------------

int64_t InputMonitor::filteredIdleSeconds() {
  const OsIdle os = readOsIdle();
  std::optional<std::string> credibilityWarning;
  int64_t result;
  {
    std::lock_guard lock(lock_);
    lastRawOsIdle_.store(os.idle);
    const Nanos now = clock_.uptime();
    if (!tap_ || now - lastEventAt_ > deliveringWindow) {
      clearAnchorLocked();
      return os.idle;
    }
    const bool trusted = seconds(now - lastRealInputAt_) <= phantomTrustWindow_.load() && !secureInput;
    if (!trusted) {
      if (!idleAnchorAt_) {
        clearAnchorLocked();
        return os.idle;
      }
      const int64_t projected = wholeSeconds(now - *idleAnchorAt_) + idleAnchorSeconds_;
      clearAnchorLocked();
      if (os.idle < projected && now - lastCredibilityLogAt_ > credibilityLogEvery) {
        lastCredibilityLogAt_ = now;
        credibilityWarning = "[idle-filter] tap not credible (no real input for " +
                             std::to_string(wholeSeconds(now - lastRealInputAt_)) + "s, secureInput=" +
                             flag(secureInput) + ") — using the OS counter (" + std::to_string(os.idle) + "s)";
      }
      result = os.idle;
    } else {
      const int64_t held =
          idleAnchorAt_ ? std::max<int64_t>(wholeSeconds(now - *idleAnchorAt_), 0) + idleAnchorSeconds_ : os.idle;
      if (os.raw > 1) {
        firstLowOsAt_.reset();
        result = std::max(held, os.idle);
      } else {
        pruneRecentLocked(now);
        if (credibleLocked()) {
          setAnchorLocked(os.idle, now);
          result = os.idle;
        } else {
          if (!firstLowOsAt_) firstLowOsAt_ = now;
          if (now - *firstLowOsAt_ < phantomHold) {
            result = held;
            if (now - lastPhantomLogAt_ > phantomLogEvery) {
              lastPhantomLogAt_ = now;
              Log::warn("[idle-phantom] OS=" + std::to_string(os.idle) + "s, holding trusted idle at " +
                        std::to_string(held) + "s");
            }
          } else {
            setAnchorLocked(os.idle, now);
            result = os.idle;
          }
        }
      }
    }
  }
  if (credibilityWarning) Log::warn(*credibilityWarning);
  if (result - os.idle >= projectionReport) {
    ErrorReporter::report({.kind = "phantom_projection",
                           .message = "Phantom-idle projection " + std::to_string(result - os.idle) +
                                      "s above the OS counter (raw " + std::to_string(os.idle) + "s)",
                           .context = {{"raw", os.idle}, {"projected", result}},
                           .throttleKey = "phantom-projection"});
  }
  return result;
}

// --- the watchdog ----------------------------------------------------------

void InputMonitor::checkHealth() {
  int64_t events;
  {
    std::unique_lock lock(lock_);
    const WallTime wall = clock_.now();
    const auto sinceLast = wall - lastHealthCheckAt_;
    if (sinceLast < healthWindow) return;  // also when the clock was set back
    lastHealthCheckAt_ = wall;
    if (!tap_) {
      const bool wants = wantsRunning_;
      lock.unlock();
      if (wants) scheduleCreate(Nanos::zero());
      return;
    }
    events = eventsInWindow_;
    eventsInWindow_ = 0;
  }
  const OsIdle os = readOsIdle();

  bool trigger = false;
  int64_t recreates;
  bool lost;
  Nanos now;
  Nanos lastPreflight;
  {
    std::lock_guard lock(lock_);
    if (events == 0 && os.raw < 10) {
      if (++consecutiveDeadWindows_ >= 2) {
        consecutiveDeadWindows_ = 0;
        trigger = true;
      }
    } else {
      consecutiveDeadWindows_ = 0;
    }
    recreates = recreatesThisSession_;
    lost = permissionLostReported_;
    now = clock_.uptime();
    lastPreflight = lastPreflightAt_;
  }

  enum class Outcome { none, recreate, cap };
  Outcome outcome = Outcome::none;
  int64_t count = 0;
  std::optional<bool> knownGrant;
  bool restored = false;
  bool revokedNewly = false;
  bool sendRevokedReport = false;
  int64_t recreatesSpent = 0;
  const bool preflightDue = (trigger || recreates > 4 || lost) && now - lastPreflight >= preflightSpacing;
  const bool granted = preflightDue && taps_.hasPermission();
  {
    std::lock_guard lock(lock_);
    bool decide = false;
    if (preflightDue) {
      lastPreflightAt_ = now;
      if (granted && permissionLostReported_) {
        revokedReportSentThisLaunch_ = false;
        recreatesThisSession_ = 0;
        recreateCapReported_ = false;
        permissionLostReported_ = false;
        restored = true;
      } else if (granted) {
        knownGrant = true;
        decide = true;
      } else if (!permissionLostReported_) {
        permissionLostReported_ = true;
        revokedNewly = true;
        sendRevokedReport = !revokedReportSentThisLaunch_;
        revokedReportSentThisLaunch_ = true;
        recreatesSpent = recreatesThisSession_;
      }
    } else {
      decide = !permissionLostReported_;
    }
    if (decide && trigger) {
      if (recreatesThisSession_ >= recreateBudget) {
        if (!recreateCapReported_) {
          recreateCapReported_ = true;
          outcome = Outcome::cap;
        }
      } else if (now - lastRecreateAt_ >= recreateSpacing) {
        count = ++recreatesThisSession_;
        lastRecreateAt_ = now;
        outcome = Outcome::recreate;
      }
    }
  }

  if (restored) {
    Log::info("InputMonitor watchdog: Input Monitoring granted again — resetting the recreate budget and rebuilding "
              "the tap");
    ErrorReporter::report({.kind = "tap_permission_restored",
                           .message = "Input Monitoring granted again — input tap rebuilt",
                           .throttleKey = "tap-permission-restored"});
    restart();
  }
  if (revokedNewly) {
    Log::error("InputMonitor watchdog: Input Monitoring is NOT granted (no X11 display with XInput 2.1) — no "
               "recreate can fix this");
    if (sendRevokedReport) {
      ErrorReporter::report({.kind = "tap_permission_revoked",
                             .message = "Input Monitoring permission is not granted — input tap cannot deliver",
                             .context = {{"was_enabled", wasEnabled},
                                         {"secure_input", secureInput},
                                         {"events_seen", events},
                                         {"recreates_spent", recreatesSpent},
                                         {"tcc_listen_event_access", false}},
                             .throttleKey = "tap-permission-revoked"});
    }
    notifyPermissionProblem();
  }
  // The grant is known only when this check ran a preflight; the reporter
  // leaves an unknown one out.
  auto withGrant = [&](ReportContext context) {
    if (knownGrant) context.emplace_back("tcc_listen_event_access", *knownGrant);
    return context;
  };
  if (outcome == Outcome::recreate) {
    Log::error("InputMonitor watchdog: tap saw 0 events across 2 windows with live input (idle=" +
               std::to_string(os.idle) + "s) — recreating tap (" + std::to_string(count) + "/5 this session)");
    ErrorReporter::report({.kind = "tap_recreated",
                           .message = "Input tap recreated (" + std::to_string(count) + "/5 this session)",
                           .context = withGrant({{"os_idle", os.idle},
                                                 {"count", count},
                                                 {"was_enabled", wasEnabled},
                                                 {"secure_input", secureInput},
                                                 {"events_seen", events},
                                                 {"window_seconds", int64_t{10}}}),
                           .throttleKey = "tap-recreated"});
    restart();
  } else if (outcome == Outcome::cap) {
    int64_t spent;
    {
      std::lock_guard lock(lock_);
      spent = recreatesThisSession_;
    }
    Log::error("InputMonitor watchdog: recreate budget exhausted with the grant intact — leaving the tap alone");
    ErrorReporter::report({.kind = "tap_recreate_cap",
                           .message = "Input tap recreate budget exhausted for this session",
                           .context = withGrant({{"count", spent},
                                                 {"was_enabled", wasEnabled},
                                                 {"secure_input", secureInput}}),
                           .throttleKey = "tap-recreate-cap"});
    notifyPermissionProblem();
  }
}

std::string InputMonitor::idleDiagnostics() {
  const OsIdle os = readOsIdle();
  std::lock_guard lock(lock_);
  const Nanos now = clock_.uptime();
  const int64_t sinceEvent = lastEventAt_ < Nanos::zero() ? -1 : wholeSeconds(now - lastEventAt_);
  const int64_t sinceInput = lastRealInputAt_ < Nanos::zero() ? -1 : wholeSeconds(now - lastRealInputAt_);
  const bool credible = sinceInput >= 0 && static_cast<double>(sinceInput) <= phantomTrustWindow_.load();
  return "tap=" + std::string(tap_ ? "alive" : "nil") + " lastTapEvent=" + std::to_string(sinceEvent) +
         "s lastRealInput=" + std::to_string(sinceInput) + "s credible=" + flag(credible) +
         " secureInput=" + flag(secureInput) + " recreates=" + std::to_string(recreatesThisSession_) +
         " os_idle=" + std::to_string(os.idle) + "s anchor=" + std::to_string(idleAnchorSeconds_) + "s";
}

}  // namespace halvora
