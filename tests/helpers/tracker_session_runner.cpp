// Crash-test tracker: runs one tracking session over <support folder> on a
// fast virtual clock, or replays what a killed session left behind.
//
//   tracker_session_runner <support folder> run <start, s since 1970> <seed>
//     Starts a session at the given time and ticks as fast as it can, one
//     virtual second per tick, with real files. After each tick, once its
//     file work is done (so at most one checkpoint write is ever in flight),
//     it writes the virtual time reached to "progress" in the folder. Runs
//     until killed.
//   tracker_session_runner <support folder> window <start, s since 1970> <seed>
//     As "run", but stops the session after a random 1 to 120 virtual
//     seconds, or 1 to 720 in one session of ten (so some pass their first
//     cadence flush), and the process kills itself the moment the first flush
//     has put its chunks into the chunk outbox, before the checkpoint they
//     cover is deleted.
//   tracker_session_runner <support folder> replay <now, s since 1970>
//     Replays the crash checkpoint into the chunk outbox and exits 0.
//
// Both report readiness with one byte on stdout before they start working.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/session/CurrentUserContext.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/fs/Syscalls.h"
#include "tracker/engine/TrackerService.h"
#include "tracker/input/InputActivity.h"
#include "tracker/power/PowerEvents.h"
#include "tracker/screenshot/ScreenshotControl.h"
#include "tracker/window/FrontWindow.h"

namespace {

using namespace halvora;

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(WallTime start) : wall_(start) {}
  WallTime now() const override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  Nanos uptime() const override {
    std::lock_guard lock(mutex_);
    return up_;
  }
  Nanos bootTime() const override { return uptime(); }
  void advance(Nanos by) {
    std::lock_guard lock(mutex_);
    wall_ += by;
    up_ += by;
  }

 private:
  mutable std::mutex mutex_;
  WallTime wall_;
  Nanos up_{std::chrono::hours(1)};
};

// The tracker queue, run by the main loop: its one repeating timer is the
// tick, fired by hand once per virtual second.
class ManualQueue final : public Executor {
 public:
  void async(Work work) override {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(work));
  }
  TimerHandle asyncAfter(Millis, Work) override { throw std::logic_error("no delayed work on the tracker queue"); }
  TimerHandle repeating(Millis, Millis, Work work) override {
    std::lock_guard lock(mutex_);
    timer_ = TimerHandle::make();
    tick_ = std::move(work);
    return timer_;
  }
  bool isCurrent() const override { return true; }

  void runReady() {
    for (;;) {
      Work work;
      {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) return;
        work = std::move(ready_.front());
        ready_.pop_front();
      }
      work();
    }
  }
  void fireTick() {
    Work tick;
    {
      std::lock_guard lock(mutex_);
      if (!timer_ || timer_.isCancelled()) return;
      tick = tick_;
    }
    tick();
  }

 private:
  std::mutex mutex_;
  std::deque<Work> ready_;
  TimerHandle timer_;
  Work tick_;
};

// The callbacks have no listener here.
class Discard final : public Executor {
 public:
  void async(Work) override {}
  TimerHandle asyncAfter(Millis, Work) override { return {}; }
  TimerHandle repeating(Millis, Millis, Work) override { return {}; }
  bool isCurrent() const override { return false; }
};

// Someone typing without pause in one application.
class Typing final : public InputActivity {
 public:
  void start() override {}
  void stop() override {}
  void restart() override {}
  InputCounts drainCounts() override { return {1, 1}; }
  std::int64_t filteredIdleSeconds() override { return 0; }
  void checkHealth() override {}
  bool isTapAlive() const override { return true; }
  bool isTapDelivering() const override { return true; }
  std::int64_t lastRawOsIdle() const override { return 0; }
  std::string idleDiagnostics() override { return "tap=runner"; }
  void resetIdleAnchor() override {}
  void setPhantomTrustWindow(double) override {}
};

class OneWindow final : public FrontWindow {
 public:
  void start() override {}
  void stop() override {}
  WindowSnapshot snapshot() override { return {.appName = "Code", .title = "main.cpp", .url = {}, .website = {}}; }
};

class NoScreenshots final : public ScreenshotControl {
 public:
  void start(std::int64_t, std::int64_t, int, int) override {}
  void stop() override {}
  void markIdleStarted(WallTime) override {}
  void markIdleEnded(WallTime) override {}
  void flushPending(bool) override {}
};

class NoPower final : public PowerEvents {
 public:
  void setHandlers(std::function<void()>, std::function<void()>) override {}
  void start() override {}
  void stop() override {}
};

WallTime atSecond(long long s) { return WallTime(std::chrono::seconds(s)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: tracker_session_runner <folder> run|window <start> <seed> | <folder> replay <now>\n");
    return 2;
  }
  // Never outlive a test that died before killing us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  Syscalls killedAfterAppend = Syscalls::real();
  killedAfterAppend.rename = [](const char* from, const char* to) {
    const int result = Syscalls::real().rename(from, to);
    if (result == 0 && std::string_view(to).ends_with("/track-queue.json")) ::raise(SIGKILL);
    return result;
  };

  const std::filesystem::path folder = argv[1];
  const std::string mode = argv[2];
  VirtualClock clock(atSecond(std::stoll(argv[3])));
  std::mt19937_64 engine(argc > 4 ? std::stoull(argv[4]) : 1);
  RandomSource random([&] { return engine(); });
  ClockSkewMonitor skew(clock);
  ServerClock serverClock(clock, skew);
  PendingTaskQueue tasks(folder, clock);
  OfflineQueue outbox(folder, clock, skew, serverClock, tasks);
  CurrentUserContext user(clock);
  user.setUserId(7);
  ManualQueue queue;
  SerialQueue io("com.halvora.app.tracker.io");
  Discard main;
  Typing input;
  OneWindow window;
  NoScreenshots screenshots;
  NoPower power;

  auto tracker = TrackerService::create({
      .clock = clock,
      .serverClock = serverClock,
      .skewMonitor = skew,
      .queue = queue,
      .ioQueue = io,
      .main = main,
      .background = [](Work work) { work(); },
      .random = random,
      .input = input,
      .window = window,
      .screenshots = screenshots,
      .power = power,
      .outbox = outbox,
      .user = user,
      .supportDirectory = folder,
      .syncPass = [] {},
      .hasSession = [] { return false; },
      .postIdleTrack = [](const IdleTrackRequest&) {},
      .queueIdleReport = [](const IdleTrackRequest&, std::optional<std::int64_t>) {},
      .flushDeferredKeychain = [] {},
  });

  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
  if (mode == "replay") {
    tracker->recoverIfNeeded();
    return 0;
  }

  if (mode == "window") Syscalls::install(&killedAfterAppend);
  const int progress = ::open((folder / "progress").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (progress < 0) return 1;
  std::mt19937 stops(argc > 4 ? std::stoul(argv[4]) : 1);
  const int stopAfter = std::uniform_int_distribution<int>(1, stops() % 10 == 0 ? 720 : 120)(stops);
  tracker->start(12, 345, 0);
  queue.runReady();
  for (int second = 1;; ++second) {
    if (mode == "window" && second > stopAfter) {
      tracker->stop();
      queue.runReady();
      io.sync([] {});
      return 3;  // the stop's append should have ended the process
    }
    clock.advance(std::chrono::seconds(1));
    queue.fireTick();
    queue.runReady();
    io.sync([] {});
    char line[24];
    const long long reached = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
    const int length = std::snprintf(line, sizeof line, "%20lld\n", reached);
    if (::pwrite(progress, line, static_cast<std::size_t>(length), 0) != length) return 1;
  }
}
