#include "core/watchdog/MainThreadWatchdog.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <system_error>

#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "core/watchdog/GdbStackSampler.h"
#include "core/watchdog/HangEvidence.h"
#include "core/watchdog/ShellRelauncher.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WorkerPool.h"
#include "platform/fs/AtomicFile.h"
#include "platform/text/Utf8.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

constexpr Millis kProbeInterval = 500ms;
constexpr Millis kStallThreshold = 250ms;
constexpr Millis kReportThreshold = 2500ms;
constexpr Millis kRestartThreshold = 30000ms;
constexpr Millis kSampleThreshold = 1000ms;
// A tick this far behind the last one means the whole process stood still.
constexpr Millis kStandstillGap = 5000ms;
// A stall this long is always sampled; shorter ones at most every 120 s.
constexpr Millis kAlwaysSample = 5000ms;
constexpr std::chrono::seconds kSampleSpacing = 120s;
constexpr auto kSampleTimeout = 20s;
constexpr std::size_t kTailLines = 120;
constexpr std::size_t kTailChars = 20000;
constexpr std::size_t kLastLineChars = 60;

template <class... Values>
std::string formatted(const char* format, Values... values) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, values...);
  return buffer;
}

// Fractional milliseconds, for "%.0fms" in log lines and report messages.
double fractionalMs(Nanos duration) { return static_cast<double>(duration.count()) / 1e6; }

// Whole milliseconds, cut towards zero, for report context values.
std::int64_t wholeMs(Nanos duration) { return std::chrono::duration_cast<Millis>(duration).count(); }

// Whether a sample taken at `last` (uptime; none: never) is far enough back.
bool sampleSpaced(const std::optional<Nanos>& last, Nanos now) { return !last || now - *last >= kSampleSpacing; }

std::string_view lastNonEmptyLine(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::size_t start = text.rfind('\n');
  return start == std::string_view::npos ? text : text.substr(start + 1);
}

std::optional<std::filesystem::path> runningExecutable() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return executable;
}

}  // namespace

MainThreadWatchdog::MainThreadWatchdog(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::shared_ptr<MainThreadWatchdog> MainThreadWatchdog::create(Dependencies dependencies) {
  return std::shared_ptr<MainThreadWatchdog>(new MainThreadWatchdog(std::move(dependencies)));
}

MainThreadWatchdog& MainThreadWatchdog::shared() {
  static MainThreadWatchdog* instance = [] {
    auto* queue = new SerialQueue("com.halvora.app.uiwatchdog");
    auto* sampler = new GdbStackSampler(::getpid());
    auto* relauncher = new ShellRelauncher(runningExecutable());
    auto* owner = new std::shared_ptr<MainThreadWatchdog>(create({
        .queue = *queue,
        .main = MainExecutor::shared(),
        .background = [](Work work) { WorkerPool::shared().post(std::move(work)); },
        .clock = Clock::system(),
        .supportDirectory = AppConfig::supportDirectory(),
        .sampler = *sampler,
        .relauncher = *relauncher,
    }));
    return owner->get();
  }();
  return *instance;
}

void MainThreadWatchdog::start() {
  deps_.queue.async([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || self->timer_) return;
    self->timer_ = self->deps_.queue.repeating(kProbeInterval, kProbeInterval, [weak] {
      if (const auto watchdog = weak.lock()) watchdog->probe();
    });
  });
  Log::info("Main-thread watchdog started");
}

void MainThreadWatchdog::stop() {
  deps_.queue.async([weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->timer_.cancel();
    self->timer_ = TimerHandle();
  });
}

void MainThreadWatchdog::setTerminating() {
  deps_.queue.async([weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->terminating_ = true;
  });
}

void MainThreadWatchdog::probe() {
  // The process stood still as a whole (gdb attached for a hang sample stops
  // every thread, and on a loaded machine it may hold them for a minute; a
  // stop signal does the same): the main thread was no later than the
  // watchdog, so that span counts toward no wedge.
  const Nanos tick = deps_.clock.uptime();
  if (lastTickNs_ && wedgeStartNs_ && tick - *lastTickNs_ > kStandstillGap)
    *wedgeStartNs_ += tick - *lastTickNs_ - Nanos(kProbeInterval);
  lastTickNs_ = tick;

  if (!inFlight_) {
    inFlight_ = true;
    ++wedgeSeq_;
    wedgeStartNs_ = deps_.clock.uptime();
    const Nanos sent = deps_.clock.uptime();
    // The only work done on the watched thread: read the clock, post back.
    deps_.main.async([weak = weak_from_this(), clock = &deps_.clock, sent] {
      const Nanos lag = clock->uptime() - sent;
      if (const auto self = weak.lock()) {
        self->deps_.queue.async([weak, lag] {
          if (const auto watchdog = weak.lock()) watchdog->recover(lag);
        });
      }
    });
    return;
  }
  if (!wedgeStartNs_) return;
  const Nanos lag = deps_.clock.uptime() - *wedgeStartNs_;
  const Nanos now = deps_.clock.uptime();

  if (lag >= kSampleThreshold && !wedgeSampleTaken_ && !terminating_ &&
      (lag >= kAlwaysSample || sampleSpaced(lastSampleAt_, now) ||
       (lag >= kReportThreshold && sampleSpaced(lastReportedSampleAt_, now)))) {
    requestSample(now);
  }
  if (lag >= kRestartThreshold && !restartFired_ && !terminating_) {
    restartFired_ = true;
    hardRestart(lag);
  }
}

void MainThreadWatchdog::requestSample(Nanos now) {
  wedgeSampleTaken_ = true;
  lastSampleAt_ = now;
  const std::uint64_t seq = wedgeSeq_;
  // Off the watchdog's queue, so the probe keeps ticking (and can still
  // restart the process) while gdb works.
  deps_.background([weak = weak_from_this(), seq] {
    const auto self = weak.lock();
    if (!self) return;
    std::optional<std::string> excerpt = self->runSample(kSampleTimeout);
    self->deps_.queue.async([weak, seq, excerpt = std::move(excerpt)]() mutable {
      if (const auto watchdog = weak.lock()) watchdog->completeSample(seq, std::move(excerpt));
    });
  });
}

void MainThreadWatchdog::recover(Nanos lag) {
  inFlight_ = false;
  wedgeStartNs_.reset();
  const bool hadSample = wedgeSampleTaken_;
  const std::uint64_t seq = wedgeSeq_;
  wedgeSampleTaken_ = false;

  if (lag > maxLag_) maxLag_ = lag;
  if (lag >= kStallThreshold) {
    Log::warn(formatted("Main-thread stall %.0fms (session max %.0fms)", fractionalMs(lag), fractionalMs(maxLag_)));
  }
  if (lag < kReportThreshold) return;
  if (hadSample) lastReportedSampleAt_ = lastSampleAt_;

  ReportContext ctx = {{"lag_ms", wholeMs(lag)}, {"session_max_ms", wholeMs(maxLag_)}};
  const bool hasStack = lastStackSummary_ && lastStackWedgeSeq_ == seq;
  if (hasStack) {
    ctx.emplace_back("main_thread_stack", *lastStackSummary_);
    ctx.emplace_back("sample_file", HangEvidence::hangSampleURL(deps_.supportDirectory).string());
    ctx.emplace_back("sample_status", std::string("attached"));
  } else {
    ctx.emplace_back("sample_status", std::string(hadSample ? "pending" : "not_requested"));
  }
  Attachments attachments;
  if (hasStack) {
    if (std::optional<std::string> stack = stackAttachment()) attachments["main_thread_stack.txt"] = std::move(*stack);
  }
  if (std::optional<std::string> tail = Log::tail(kTailLines, kTailChars)) {
    ctx.emplace_back("log_tail_last_line", std::string(Utf8::firstCodePoints(lastNonEmptyLine(*tail), kLastLineChars)));
    attachments["log_tail.txt"] = std::move(*tail);
  }
  lastStackSummary_.reset();
  lastStackWedgeSeq_.reset();

  if (hasStack) {
    reportHang(lag, std::move(ctx), std::move(attachments));
  } else if (hadSample) {
    // The sample of this stall is still running (or came back empty): hold
    // the report for it, making room by sending the one held before.
    if (pendingReport_) {
      reportHang(pendingReport_->lag, std::move(pendingReport_->ctx), std::move(pendingReport_->attachments));
    }
    pendingReport_ = PendingReport{.seq = seq, .lag = lag, .ctx = std::move(ctx), .attachments = std::move(attachments)};
  } else if (pendingReport_) {
    // An unsampled stall while a report waits for its sample rides along
    // with that report instead of using up the throttle.
    pendingReport_->laterStallsMs.push_back(wholeMs(lag));
    pendingReport_->ctx.set("later_stalls_ms", pendingReport_->laterStallsMs);
    pendingReport_->ctx.set("session_max_ms", wholeMs(maxLag_));
  } else {
    reportHang(lag, std::move(ctx), std::move(attachments));
  }
}

void MainThreadWatchdog::completeSample(std::uint64_t seq, std::optional<std::string> excerpt) {
  if (!pendingReport_ || pendingReport_->seq != seq) {
    lastStackSummary_ = std::move(excerpt);
    lastStackWedgeSeq_ = seq;
    return;
  }
  PendingReport report = std::move(*pendingReport_);
  pendingReport_.reset();
  if (excerpt) {
    if (std::optional<std::string> stack = stackAttachment()) {
      report.attachments["main_thread_stack.txt"] = std::move(*stack);
    } else {
      report.attachments.erase("main_thread_stack.txt");
    }
    report.ctx.set("main_thread_stack", std::move(*excerpt));
    report.ctx.set("sample_file", HangEvidence::hangSampleURL(deps_.supportDirectory).string());
    report.ctx.set("sample_status", std::string("attached_late"));
  } else {
    report.ctx.set("sample_status", std::string("failed"));
  }
  reportHang(report.lag, std::move(report.ctx), std::move(report.attachments));
}

void MainThreadWatchdog::reportHang(Nanos lag, ReportContext ctx, Attachments attachments) {
  ErrorReporter::report({.kind = "ui_hang",
                         .message = formatted("Main thread stalled %.0fms (recovered)", fractionalMs(lag)),
                         .context = std::move(ctx),
                         .throttleKey = "ui-hang",
                         .attachments = std::move(attachments)});
}

std::optional<std::string> MainThreadWatchdog::runSample(std::chrono::seconds timeout) {
  StackSampler::Result result = deps_.sampler.sample(timeout);
  switch (result.outcome) {
    case StackSampler::Result::Outcome::notStarted:
      Log::warn("Hang sample could not start: " + result.error);
      return std::nullopt;
    case StackSampler::Result::Outcome::timedOut:
      Log::warn("Hang sample timed out");
      return std::nullopt;
    case StackSampler::Result::Outcome::finished:
      break;
  }
  const std::filesystem::path file = HangEvidence::hangSampleURL(deps_.supportDirectory);
  if (!AtomicFile::write(result.report, file)) {
    // An older sample left in place would pass for this one.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  const std::optional<std::string> text = HangEvidence::readSample(deps_.supportDirectory);
  if (!text) {
    Log::warn("Hang sample produced no output (sampling may be denied)");
    return std::nullopt;
  }
  Log::warn("Captured hang sample (" + std::to_string(text->size()) + " bytes) → " + file.string());
  return HangEvidence::mainThreadExcerpt(*text, HangEvidence::excerptChars);
}

std::optional<std::string> MainThreadWatchdog::stackAttachment() const {
  const std::optional<std::string> text = HangEvidence::readSample(deps_.supportDirectory);
  if (!text) return std::nullopt;
  return HangEvidence::mainThreadExcerpt(*text, HangEvidence::attachmentChars);
}

void MainThreadWatchdog::hardRestart(Nanos wedged) {
  Log::error(formatted("Main thread wedged %.0fms — self-restarting (checkpoint is current within 5s)",
                       fractionalMs(wedged)));
  const std::string marker = "wedged_ms=" + std::to_string(wholeMs(wedged)) + "\n" +
                             "at=" + TimeFormat::wireText(deps_.clock.now()) + " +0000\n";
  AtomicFile::write(marker, HangEvidence::hangMarkerURL(deps_.supportDirectory));
  // The next launch attaches the end of the log; it should say why.
  Log::waitForPendingWrites();
  deps_.relauncher.relaunchAndExit();
}

}  // namespace halvora
