#include "core/watchdog/MainThreadWatchdog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "core/watchdog/Relauncher.h"
#include "core/watchdog/StackSampler.h"
#include "platform/fs/AtomicFile.h"
#include "support/FakeClock.h"
#include "support/LogWatch.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Outcome = StackSampler::Result::Outcome;

const std::string kSampleReport =
    "Sample of process 4242: the stack of every thread, read by gdb at one instant.\n"
    "\n"
    "Call graph:\n"
    "    Thread_4242   com.apple.main-thread   \"halvora\"\n"
    "    + main () at main.cpp:10  [0x0000000000401000]\n"
    "    +   wedge () at main.cpp:5  [0x0000000000401100]\n"
    "    Thread_4243   \"worker\"\n"
    "    + start_thread () at pthread_create.c:442  [0x00007f0000001000]";
const std::string kExcerpt =
    "2 Thread_4242   com.apple.main-thread   \"halvora\"\n"
    "3 main () at main.cpp:10\n"
    "4 wedge () at main.cpp:5";

class FakeSampler final : public StackSampler {
 public:
  Result next{.outcome = Outcome::finished, .report = kSampleReport};
  int calls = 0;

  Result sample(std::chrono::seconds timeout) override {
    EXPECT_EQ(timeout, 20s);
    ++calls;
    return next;
  }
};

class RecordingRelauncher final : public Relauncher {
 public:
  int calls = 0;
  void relaunchAndExit() override { ++calls; }
};

test::RecordingErrorTrackingClient& tracker() {
  static auto* instance = new test::RecordingErrorTrackingClient();
  return *instance;
}

std::optional<ReportValue> extra(const ErrorTrackingEvent& event, const std::string& key) {
  for (const auto& [name, value] : event.extras)
    if (name == key) return value;
  return std::nullopt;
}

// Drives the watchdog on virtual time: its queue, the watched main thread
// and the thread that takes samples are test executors on one fake clock,
// so a test decides when the main thread answers and when a sample ends.
class MainThreadWatchdogTest : public testing::Test {
 protected:
  void SetUp() override {
    ErrorReporter::configure({.tracker = &tracker(), .loggerUrl = ""});
    reportsBefore_ = tracker().events().size();
    // Reports attach the end of the log file, so there is one.
    Log::info("watchdog test begins");
    log_.emplace(std::initializer_list<std::string>{"Main-thread", "Main thread", "Hang sample",
                                                    "Captured hang sample"});
    watchdog->start();
    queue.runUntilIdle();
    startedAt_ = clock.uptime();
  }

  // Moves to the next probe tick, which posts a ping the main thread does
  // not answer yet.
  void beginStall() {
    const Nanos offGrid = (clock.uptime() - startedAt_) % Nanos(500ms);
    queue.advance(offGrid == Nanos::zero() ? Nanos(500ms) : Nanos(500ms) - offGrid);
    ASSERT_EQ(main.pendingCount(), 1u);
  }
  // The main thread answers; the watchdog handles the answer.
  void endStall() {
    main.runUntilIdle();
    // The reporter's own 600 s throttle is not under test here.
    ErrorReporter::resetThrottleForTesting();
    queue.runUntilIdle();
  }
  void stall(Nanos length) {
    beginStall();
    queue.advance(length);
    endStall();
  }
  // The samples requested so far finish and their results reach the queue.
  void finishSamples() {
    background.runUntilIdle();
    ErrorReporter::resetThrottleForTesting();
    queue.runUntilIdle();
  }
  // Time passes with the main thread answering every ping at once.
  void responsive(Nanos length) {
    for (Nanos passed{}; passed < length; passed += 500ms) {
      queue.advance(500ms);
      main.runUntilIdle();
      queue.runUntilIdle();
    }
  }

  std::vector<ErrorTrackingEvent> reports() const {
    auto all = tracker().events();
    return {all.begin() + static_cast<std::ptrdiff_t>(reportsBefore_), all.end()};
  }
  // The watchdog's log entries since SetUp, as "LEVEL message".
  std::vector<std::string> logged() const { return log_->entries(); }
  std::string samplePath() const { return (support.path() / "hang-sample-latest.txt").string(); }
  std::string capturedLine() const {
    return "WARN Captured hang sample (" + std::to_string(kSampleReport.size()) + " bytes) → " + samplePath();
  }

  test::FakeClock clock;
  test::TestExecutor queue{clock};
  test::TestExecutor main{clock};
  test::TestExecutor background{clock};
  FakeSampler sampler;
  RecordingRelauncher relauncher;
  test::TempDir support;
  std::shared_ptr<MainThreadWatchdog> watchdog = MainThreadWatchdog::create({
      .queue = queue,
      .main = main,
      .background = [this](Work work) { background.async(std::move(work)); },
      .clock = clock,
      .supportDirectory = support.path(),
      .sampler = sampler,
      .relauncher = relauncher,
  });

 private:
  std::size_t reportsBefore_ = 0;
  std::optional<test::LogWatch> log_;
  Nanos startedAt_{};
};

TEST_F(MainThreadWatchdogTest, StartingTwiceKeepsOneProbe) {
  watchdog->start();
  queue.advance(500ms);
  EXPECT_EQ(main.pendingCount(), 1u);
  EXPECT_EQ(logged(), (std::vector<std::string>{"INFO Main-thread watchdog started",
                                                "INFO Main-thread watchdog started"}));
}

TEST_F(MainThreadWatchdogTest, ShortDelaysAreIgnoredAndLongerOnesLogged) {
  stall(100ms);
  stall(240ms);
  stall(1200ms);  // sampled: the first stall of 1 s always is; its result is never used
  finishSamples();
  stall(300ms);
  EXPECT_EQ(sampler.calls, 1);
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "INFO Main-thread watchdog started",
                          "WARN Main-thread stall 1200ms (session max 1200ms)",
                          capturedLine(),
                          "WARN Main-thread stall 300ms (session max 1200ms)",
                      }));
}

TEST_F(MainThreadWatchdogTest, SampleRequestsFollowTheRateRules) {
  struct Step {
    const char* what;
    Nanos idleBefore;
    Nanos stall;
    int samplesAfter;
  };
  const Step steps[] = {
      {"first stall of 1 s", 0ms, 1200ms, 1},
      // Only the 1.2 s stall was sampled; no sample has gone into a report.
      {"reportable stall after an unreported sample", 0ms, 3000ms, 2},
      {"reportable stall within 120 s of a reported sample", 0ms, 3000ms, 2},
      {"stall of 5 s", 0ms, 6000ms, 3},
      {"stall of 1 s 120 s after the last sample", 120s, 1500ms, 4},
      {"stall under 1 s", 0ms, 900ms, 4},
  };
  for (const Step& step : steps) {
    responsive(step.idleBefore);
    stall(step.stall);
    finishSamples();
    EXPECT_EQ(sampler.calls, step.samplesAfter) << step.what;
  }
}

TEST_F(MainThreadWatchdogTest, SampleFinishedDuringTheStallIsReportedWithIt) {
  beginStall();
  queue.advance(1000ms);
  finishSamples();
  queue.advance(2000ms);
  endStall();

  const auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  const ErrorTrackingEvent& report = sent[0];
  EXPECT_EQ(report.tag("kind"), "ui_hang");
  EXPECT_EQ(report.message, "Main thread stalled 3000ms (recovered)");
  EXPECT_EQ(report.fingerprint, (std::vector<std::string>{"ui_hang", "ui-hang"}));
  EXPECT_EQ(extra(report, "lag_ms"), ReportValue(std::int64_t{3000}));
  EXPECT_EQ(extra(report, "session_max_ms"), ReportValue(std::int64_t{3000}));
  EXPECT_EQ(extra(report, "sample_status"), ReportValue(std::string("attached")));
  EXPECT_EQ(extra(report, "main_thread_stack"), ReportValue(kExcerpt));
  EXPECT_EQ(extra(report, "sample_file"), ReportValue(samplePath()));
  EXPECT_EQ(report.attachments.at("main_thread_stack.txt"), kExcerpt);
  // The last line of the attached log tail, cut to 60 characters.
  const std::string& tail = report.attachments.at("log_tail.txt");
  std::string lastLine = tail.substr(0, tail.find_last_not_of('\n') + 1);
  lastLine = lastLine.substr(lastLine.rfind('\n') + 1).substr(0, 60);
  EXPECT_EQ(extra(report, "log_tail_last_line"), ReportValue(lastLine));

  EXPECT_EQ(AtomicFile::read(samplePath()), kSampleReport);
  struct stat status {};
  ASSERT_EQ(::stat(samplePath().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(logged().back(), "WARN Main-thread stall 3000ms (session max 3000ms)");
}

TEST_F(MainThreadWatchdogTest, ReportHeldForARunningSampleGoesOutWhenItEnds) {
  struct Case {
    const char* what;
    StackSampler::Result sample;
    std::string status;
    std::string logLine;  // empty: the "captured" line
  };
  const Case cases[] = {
      {"sample with a main thread", {.outcome = Outcome::finished, .report = kSampleReport}, "attached_late", ""},
      {"empty sample", {.outcome = Outcome::finished}, "failed",
       "WARN Hang sample produced no output (sampling may be denied)"},
      {"sampler timed out", {.outcome = Outcome::timedOut}, "failed", "WARN Hang sample timed out"},
      {"sampler missing", {.outcome = Outcome::notStarted, .error = "No such file or directory"}, "failed",
       "WARN Hang sample could not start: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = reports().size();
    sampler.next = c.sample;
    responsive(121s);  // out of the previous case's sample spacing
    stall(3000ms);
    EXPECT_EQ(reports().size(), before) << "held for its sample";

    finishSamples();
    const auto sent = reports();
    ASSERT_EQ(sent.size(), before + 1);
    const ErrorTrackingEvent& report = sent.back();
    EXPECT_EQ(report.message, "Main thread stalled 3000ms (recovered)");
    EXPECT_EQ(extra(report, "lag_ms"), ReportValue(std::int64_t{3000}));
    EXPECT_EQ(extra(report, "sample_status"), ReportValue(c.status));
    const bool stack = c.status == "attached_late";
    EXPECT_EQ(extra(report, "main_thread_stack"), stack ? std::optional(ReportValue(kExcerpt)) : std::nullopt);
    EXPECT_EQ(extra(report, "sample_file"), stack ? std::optional(ReportValue(samplePath())) : std::nullopt);
    EXPECT_EQ(report.attachments.contains("main_thread_stack.txt"), stack);
    EXPECT_TRUE(report.attachments.contains("log_tail.txt"));
    EXPECT_EQ(logged().back(), c.logLine.empty() ? capturedLine() : c.logLine);
  }
}

TEST_F(MainThreadWatchdogTest, UnsampledStallsRideAlongWithTheHeldReport) {
  stall(3000ms);  // sampled; the sample is still running
  stall(4000ms);  // within 120 s of a sample that went into a report: not sampled
  stall(2600ms);
  EXPECT_TRUE(reports().empty());

  finishSamples();
  const auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, "Main thread stalled 3000ms (recovered)");
  EXPECT_EQ(extra(sent[0], "lag_ms"), ReportValue(std::int64_t{3000}));
  EXPECT_EQ(extra(sent[0], "session_max_ms"), ReportValue(std::int64_t{4000}));
  EXPECT_EQ(extra(sent[0], "later_stalls_ms"), ReportValue(std::vector<std::int64_t>{4000, 2600}));
  EXPECT_EQ(extra(sent[0], "sample_status"), ReportValue(std::string("attached_late")));
  EXPECT_EQ(sampler.calls, 1);
}

TEST_F(MainThreadWatchdogTest, ANewSampledStallSendsTheHeldReportAsPending) {
  struct Case {
    const char* what;
    bool firstSampleEndsEmptyDuringItsStall;
  };
  for (const Case c : {Case{"first sample still running", false}, Case{"first sample empty", true}}) {
    SCOPED_TRACE(c.what);
    const std::size_t before = reports().size();
    responsive(121s);
    sampler.next = {.outcome = Outcome::finished, .report = c.firstSampleEndsEmptyDuringItsStall ? "" : kSampleReport};
    beginStall();
    queue.advance(1000ms);
    if (c.firstSampleEndsEmptyDuringItsStall) finishSamples();
    queue.advance(2000ms);
    endStall();
    sampler.next = {.outcome = Outcome::finished, .report = kSampleReport};
    stall(6000ms);  // sampled: 5 s and longer always are

    auto sent = reports();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().message, "Main thread stalled 3000ms (recovered)");
    EXPECT_EQ(extra(sent.back(), "sample_status"), ReportValue(std::string("pending")));
    EXPECT_FALSE(extra(sent.back(), "main_thread_stack"));

    finishSamples();
    sent = reports();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent.back().message, "Main thread stalled 6000ms (recovered)");
    EXPECT_EQ(extra(sent.back(), "sample_status"), ReportValue(std::string("attached_late")));

    // A late result of the first sample belongs to no later stall.
    stall(3000ms);
    sent = reports();
    ASSERT_EQ(sent.size(), before + 3);
    EXPECT_EQ(extra(sent.back(), "sample_status"), ReportValue(std::string("not_requested")));
    EXPECT_FALSE(extra(sent.back(), "main_thread_stack"));
  }
}

TEST_F(MainThreadWatchdogTest, AfterTerminatingALongBlockIsOnlyReported) {
  watchdog->setTerminating();
  stall(40s);
  finishSamples();
  EXPECT_EQ(sampler.calls, 0);
  EXPECT_EQ(relauncher.calls, 0);
  EXPECT_FALSE(std::filesystem::exists(support / "restarted-after-hang.txt"));
  const auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, "Main thread stalled 40000ms (recovered)");
  EXPECT_EQ(extra(sent[0], "sample_status"), ReportValue(std::string("not_requested")));
}

TEST_F(MainThreadWatchdogTest, ThirtySecondBlockRestartsOnce) {
  beginStall();
  queue.advance(29500ms);
  EXPECT_EQ(relauncher.calls, 0);
  // Ticks do not land on the restart threshold exactly when the machine is
  // busy; the marker keeps the whole milliseconds.
  clock.advance(std::chrono::duration_cast<Nanos>(std::chrono::duration<double, std::milli>(912.7)));
  queue.runUntilIdle();
  EXPECT_EQ(relauncher.calls, 1);
  EXPECT_EQ(AtomicFile::read(support / "restarted-after-hang.txt"),
            "wedged_ms=30412\nat=2026-01-15 10:00:30 +0000\n");
  EXPECT_EQ(logged().back(), "ERROR Main thread wedged 30413ms — self-restarting (checkpoint is current within 5s)");

  queue.advance(10s);
  EXPECT_EQ(relauncher.calls, 1);
  EXPECT_EQ(sampler.calls, 0) << "the sample runs off the queue and was never pumped";
}

// gdb attached for a hang sample stops every thread, the watchdog's too, for
// as long as it reads symbols: the span it held the process is no wedge, but
// the main thread's silence before and after it still adds up to one.
TEST_F(MainThreadWatchdogTest, TimeTheWholeProcessStoodStillCountsTowardNoRestart) {
  beginStall();
  queue.advance(2s);
  clock.advance(60s);
  queue.runUntilIdle();
  EXPECT_EQ(relauncher.calls, 0);

  queue.advance(26500ms);
  EXPECT_EQ(relauncher.calls, 0);
  queue.advance(1500ms);
  EXPECT_EQ(relauncher.calls, 1);
}

}  // namespace
}  // namespace halvora
