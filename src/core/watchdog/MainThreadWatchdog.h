#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/report/ErrorReport.h"
#include "platform/dispatch/Executor.h"
#include "platform/time/Clock.h"

namespace halvora {

class Relauncher;
class StackSampler;

// Watches the main thread from a queue of its own. Every 0.5 s it posts a
// ping to the main thread and measures how long the ping waits: delays from
// 250 ms are logged, delays from 2500 ms are reported ("ui_hang") with the
// end of the log and, when a stack sample was taken during the stall, the
// main thread's stack; a main thread blocked for 30 s makes the process
// restart itself, leaving a marker file for the next launch.
class MainThreadWatchdog : public std::enable_shared_from_this<MainThreadWatchdog> {
 public:
  struct Dependencies {
    Executor& queue;  // serial; the only place the watchdog's state is touched
    Executor& main;   // the thread being watched
    // Runs a stack sample, which blocks its thread for up to 20 s.
    std::function<void(Work)> background;
    Clock& clock;  // its uptime, which stops while the machine sleeps
    std::filesystem::path supportDirectory;
    StackSampler& sampler;
    Relauncher& relauncher;
  };

  // Every block the watchdog posts holds it weakly, so it lives in a
  // shared_ptr.
  static std::shared_ptr<MainThreadWatchdog> create(Dependencies dependencies);
  // The agent's watchdog, never destroyed: queue "com.halvora.app.uiwatchdog",
  // the installed MainExecutor, the worker pool, the system clock, the
  // support folder, gdb on this process and a relaunch of this executable.
  static MainThreadWatchdog& shared();

  MainThreadWatchdog(const MainThreadWatchdog&) = delete;
  MainThreadWatchdog& operator=(const MainThreadWatchdog&) = delete;

  // Starts the probe timer unless it runs already; logs on every call.
  void start();
  // Cancels the probe timer.
  void stop();
  // The application is quitting: from now on no stack sample is requested
  // and no self-restart happens; stalls are still logged and reported.
  void setTerminating();

 private:
  using Attachments = std::map<std::string, std::string>;
  struct PendingReport {
    std::uint64_t seq = 0;
    Nanos lag{};
    ReportContext ctx;
    Attachments attachments;
    std::vector<std::int64_t> laterStallsMs{};
  };

  explicit MainThreadWatchdog(Dependencies dependencies);

  void probe();
  void recover(Nanos lag);
  void completeSample(std::uint64_t seq, std::optional<std::string> excerpt);
  void requestSample(Nanos now);
  void reportHang(Nanos lag, ReportContext ctx, Attachments attachments);

  std::optional<std::string> runSample(std::chrono::seconds timeout);
  std::optional<std::string> stackAttachment() const;
  void hardRestart(Nanos wedged);

  const Dependencies deps_;

  TimerHandle timer_;
  Nanos maxLag_{};
  bool inFlight_ = false;
  std::optional<Nanos> wedgeStartNs_;
  std::optional<Nanos> lastTickNs_;
  bool restartFired_ = false;
  // Uptimes of the last sample requested and of the last one that went with
  // a report; none while there has been none.
  std::optional<Nanos> lastSampleAt_;
  std::optional<Nanos> lastReportedSampleAt_;
  bool wedgeSampleTaken_ = false;
  std::optional<std::string> lastStackSummary_;
  std::uint64_t wedgeSeq_ = 0;
  std::optional<std::uint64_t> lastStackWedgeSeq_;
  std::optional<PendingReport> pendingReport_;
  bool terminating_ = false;
};

}  // namespace halvora
