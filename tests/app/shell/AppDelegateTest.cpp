#include "app/shell/AppDelegate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "app/shell/WindowManager.h"
#include "core/config/AppConfig.h"
#include "platform/fs/UserDefaults.h"
#include "platform/instance/LockFile.h"
#include "platform/instance/SingleInstance.h"
#include "support/CallLog.h"
#include "support/Deferred.h"
#include "support/FakeClock.h"
#include "support/FakeShellServices.h"
#include "support/LogWatch.h"
#include "support/PlantedFifo.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override { MainExecutor::install(&main); }
  void TearDown() override {
    main.runUntilIdle();
    MainExecutor::install(nullptr);
  }

  // Pumps the main executor until `done` holds; work from other threads
  // (the keychain flush) arrives in real time.
  template <class Predicate>
  bool pumpUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      main.runUntilIdle();
      std::this_thread::yield();
    }
    return true;
  }
  void runBackground() {
    for (Work& work : std::exchange(background, {})) work();
  }

  test::TempDir folder;
  test::FakeClock clock;
  test::TestExecutor main{clock};
  test::CallLog log;
  test::FakeShellServices services{log};
  WindowManager windows;
  UserDefaults defaults{folder / "user-defaults.json"};
  std::vector<Work> background;
  AppDelegate delegate{{.services = services,
                        .windows = windows,
                        .defaults = defaults,
                        .main = main,
                        .background = [this](Work work) { background.push_back(std::move(work)); },
                        .exit = [this](int code) { log.add("exit", code); }}};
};

TEST_F(AppDelegateTest, StartUpRunsInOrderAndRecoversFromAHangRestart) {
  services.marker = folder / "restarted-after-hang.txt";
  std::ofstream(services.marker) << "wedged 31 s\nrelaunched";
  services.evidence = {.context = {{"sample_age_seconds", std::int64_t{4}}},
                       .attachments = {{"hang-sample.txt", "main thread stack"}}};
  test::LogWatch watch({"Halvora launched", "File descriptor limit", "Recovered from"});

  delegate.applicationDidFinishLaunching();
  runBackground();

  EXPECT_EQ(log.take(), (Calls{"startWatchdog", "raiseDescriptorLimit(4096)", "startDescriptorWatch", "hangMarker",
                               "restartEvidence", "report(ui_hang_restart)",
                               "notify(Halvora restarted, Halvora stopped responding and restarted itself. Your "
                               "tracked time was preserved.)",
                               "startSyncStatus", "requestNotificationAuthorization", "autoStart",
                               "reloadReminderPreferences", "loginItemEnabled", "setLoginItem(true)"}));
  EXPECT_EQ(watch.entries(),
            (Calls{"INFO Halvora launched - v" + AppConfig::appVersion() + ", env production",
                   "INFO File descriptor limit 1024 → 4096",
                   "WARN Recovered from a watchdog self-restart: wedged 31 s relaunched"}));
  ASSERT_EQ(services.reports.size(), 1u);
  const ErrorReport& report = services.reports[0];
  EXPECT_EQ(report.message, "App self-restarted after a wedged main thread");
  EXPECT_EQ(report.throttleKey, "ui-hang-restart");
  ASSERT_EQ(report.context.size(), 2u);
  EXPECT_EQ(report.context[0].first, "sample_age_seconds");
  EXPECT_EQ(report.context[1].first, "details");
  EXPECT_EQ(std::get<std::string>(*report.context[1].second), "wedged 31 s\nrelaunched");
  EXPECT_EQ(report.attachments, services.evidence.attachments);
  EXPECT_FALSE(std::filesystem::exists(services.marker));
  EXPECT_EQ(defaults.numberValue("AppleFontSmoothing"), 0.0);
  // Registered only: nothing of it reaches the file.
  EXPECT_FALSE(std::filesystem::exists(defaults.file()));
}

TEST_F(AppDelegateTest, AMarkerThatCannotBeDeletedIsStillReportedAndNoticed) {
  services.marker = folder / "restarted-after-hang.txt";
  std::ofstream(services.marker) << "wedged";
  test::ScopedSyscalls fault;
  fault.table.unlink = [](const char*) {
    errno = EACCES;
    return -1;
  };
  delegate.applicationDidFinishLaunching();
  EXPECT_EQ(log.count("report(ui_hang_restart)"), 1u);
  EXPECT_EQ(log.count("notify(Halvora restarted"), 1u);
  EXPECT_TRUE(std::filesystem::exists(services.marker));
}

TEST_F(AppDelegateTest, NoMarkerNoRecovery) {
  delegate.applicationDidFinishLaunching();
  EXPECT_EQ(log.count("restartEvidence"), 0u);
  EXPECT_EQ(log.count("report"), 0u);
  EXPECT_EQ(log.count("notify"), 0u);
}

TEST_F(AppDelegateTest, TheLoginItemIsTouchedOnlyWhenItDiffersFromThePreference) {
  struct Case {
    bool wanted;
    bool enabled;
    std::size_t calls;
  };
  for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, true, 1}, Case{false, false, 0}}) {
    services.autoStartValue = c.wanted;
    services.loginItem = c.enabled;
    delegate.applicationDidFinishLaunching();
    log.clear();
    runBackground();
    EXPECT_EQ(log.count("setLoginItem(" + std::string(c.wanted ? "true" : "false") + ")"), c.calls)
        << c.wanted << " " << c.enabled;
  }
}

TEST_F(AppDelegateTest, QuitRunsItsStepsInOrderThenEndsTheLoop) {
  test::Deferred<void> upload;
  services.sync = [&](int, int) { return upload.task(); };
  EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::later);
  EXPECT_EQ(log.calls(), Calls{"setWatchdogTerminating"}) << "the watchdog is told before any work";
  main.runUntilIdle();
  // The upload's own minimum hold.
  main.advance(1500ms);
  EXPECT_EQ(log.count("disconnectSocket"), 0u);
  upload.resolve();
  ASSERT_TRUE(pumpUntil([&] { return log.count("exit") == 1; }));
  EXPECT_EQ(log.calls(), (Calls{"setWatchdogTerminating", "stopTracker", "syncPendingForLogout(8000, 1500)",
                                "disconnectSocket", "flushKeychain", "exit(0)"}));
}

TEST_F(AppDelegateTest, AHangingUploadAndKeychainEndTheQuitAfterTheirLimits) {
  test::Deferred<void> upload;  // never answers
  services.sync = [&](int, int) { return upload.task(); };
  services.holdFlush();
  delegate.applicationShouldTerminate();
  main.runUntilIdle();
  main.advance(11999ms);
  EXPECT_EQ(log.count("disconnectSocket"), 0u);
  main.advance(1ms);
  EXPECT_EQ(log.count("disconnectSocket"), 1u);
  ASSERT_TRUE(pumpUntil([&] { return log.count("flushKeychain") == 1; }));
  main.advance(2999ms);
  EXPECT_EQ(log.count("exit"), 0u);
  main.advance(1ms);
  EXPECT_EQ(log.count("exit(0)"), 1u);
  EXPECT_FALSE(services.flushReturned()) << "the quit never waits for the flush thread";
  // The abandoned upload finishes late, so its waiting frame ends with the test.
  upload.resolve();
  main.runUntilIdle();
}

TEST_F(AppDelegateTest, ASecondRequestEndsTheLoopAtOnce) {
  test::Deferred<void> upload;
  services.sync = [&](int, int) { return upload.task(); };
  delegate.applicationShouldTerminate();
  main.runUntilIdle();
  EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
  EXPECT_EQ(log.count("exit(0)"), 1u);
  EXPECT_EQ(log.count("setWatchdogTerminating"), 1u);
  // The first sequence runs out after the loop has gone; it must not leak.
  upload.resolve();
  ASSERT_TRUE(pumpUntil([&] { return log.count("exit(0)") == 2; }));
}

TEST_F(AppDelegateTest, TheLastWindowClosedQuitsOnlyWithoutCloseToTray) {
  delegate.watchLastWindowClosed();
  services.closeToTrayValue = true;
  emit qGuiApp->lastWindowClosed();
  main.runUntilIdle();
  EXPECT_EQ(log.take(), Calls{"closeToTray"});

  services.closeToTrayValue = false;
  emit qGuiApp->lastWindowClosed();
  ASSERT_TRUE(pumpUntil([&] { return log.count("exit") == 1; }));
  EXPECT_EQ(log.calls(), (Calls{"closeToTray", "setWatchdogTerminating", "stopTracker",
                                "syncPendingForLogout(8000, 1500)", "disconnectSocket", "flushKeychain", "exit(0)"}));
}

TEST_F(AppDelegateTest, TheGuardLetsTheFirstCopyRunAndTurnsLaterOnesAway) {
  int shown = 0;
  SingleInstance first(folder / "run");
  LockFile firstFolder(folder / "support" / "agent.lock");
  std::filesystem::create_directories(folder / "support");
  ASSERT_EQ(AppDelegate::applicationWillFinishLaunching(first, firstFolder, [&] { ++shown; }), std::nullopt);
  EXPECT_EQ(LockFile(firstFolder.path()).take(), LockFile::Outcome::held) << "the one copy holds its folder";

  test::LogWatch watch("Another Halvora instance");
  SingleInstance second(folder / "run");
  LockFile secondFolder(folder / "other-support" / "agent.lock");
  EXPECT_EQ(AppDelegate::applicationWillFinishLaunching(second, secondFolder,
                                                        [] { FAIL() << "a later copy shows nothing"; }),
            0);
  EXPECT_EQ(watch.entries(), Calls{"WARN Another Halvora instance already running (pid " + std::to_string(getpid()) +
                                   ") — focusing it and exiting."});
  EXPECT_FALSE(std::filesystem::exists(secondFolder.path())) << "a copy that hands over locks nothing";
  // "activate" reaches the first copy's main thread.
  EXPECT_TRUE(pumpUntil([&] { return shown == 1; }));
}

// Two copies with runtime folders of their own do not meet at the guard;
// the support folder's lock turns the later one away, in one line on
// standard error and status 1, writing nothing to the other copy's log.
TEST_F(AppDelegateTest, ACopyOutOfReachHoldingTheSupportFolderEndsTheLaterOneWithOneLine) {
  const std::filesystem::path support = folder / "support";
  std::filesystem::create_directories(support);
  SingleInstance first(folder / "run-first");
  LockFile firstFolder(support / "agent.lock");
  ASSERT_EQ(AppDelegate::applicationWillFinishLaunching(first, firstFolder, [] {}), std::nullopt);

  struct Case {
    const char* what;
    bool openFails;
    std::string line;
  };
  const Case cases[] = {
      {"held", false,
       "halvora: another copy of the agent (pid " + std::to_string(getpid()) + ") is using the support folder " +
           support.string() + "\n"},
      {"cannot be opened", true,
       "halvora: cannot lock the support folder " + support.string() + " (cannot open " +
           (support / "agent.lock").string() + ": No space left on device)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedSyscalls fault;
    if (c.openFails)
      fault.table.open = [](const char* path, int flags, mode_t mode) {
        if (std::string_view(path).ends_with("agent.lock")) {
          errno = ENOSPC;
          return -1;
        }
        return Syscalls::real().open(path, flags, mode);
      };
    test::LogWatch watch("");
    SingleInstance later(folder / "run-later");
    LockFile laterFolder(support / "agent.lock");
    testing::internal::CaptureStderr();
    const std::optional<int> status =
        AppDelegate::applicationWillFinishLaunching(later, laterFolder, [] { FAIL() << "never shown"; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(status, 1);
    Log::waitForPendingWrites();
    EXPECT_EQ(watch.entries(), Calls{});
  }
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The copy that holds the support folder tidies it, once it holds it: what
// a killed writer left goes and folders an earlier version left open are
// closed. A copy that hands over, or that another copy's lock refuses,
// leaves the running copy's in-flight temporary files and folders as they
// are.
TEST_F(AppDelegateTest, OnlyTheCopyThatHoldsTheSupportFolderTidiesIt) {
  const std::filesystem::path support = folder / "support";
  const std::filesystem::path leftover = support / ".track-queue.json.tmp-0A1B2C3D";
  const std::filesystem::path inFlight = support / "pending-screenshots-zelt" / ".1768471100000-DDDDDDDD.webp.tmp-1A2B3C4D";
  std::filesystem::create_directories(support / "pending-screenshots-zelt");
  std::ofstream(leftover) << "x";
  ::chmod((support / "pending-screenshots-zelt").c_str(), 0755);
  bool untouchedWhenLocking = false;
  {
    test::ScopedSyscalls watch;
    watch.table.open = [&](const char* path, int flags, mode_t mode) {
      if (std::string_view(path).ends_with("agent.lock")) untouchedWhenLocking = std::filesystem::exists(leftover);
      return Syscalls::real().open(path, flags, mode);
    };
    SingleInstance first(folder / "run");
    LockFile firstFolder(support / "agent.lock");
    ASSERT_EQ(AppDelegate::applicationWillFinishLaunching(first, firstFolder, [] {}), std::nullopt);
    EXPECT_TRUE(untouchedWhenLocking) << "tidied before the lock was taken";
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(modeOf(support / "pending-screenshots-zelt"), 0700u);

    // The running copy is writing a shot, in a folder an older version made.
    std::ofstream(inFlight) << "x";
    ::chmod((support / "pending-screenshots-zelt").c_str(), 0755);
    SingleInstance handingOver(folder / "run");
    LockFile handingOverFolder(support / "agent.lock");
    EXPECT_EQ(AppDelegate::applicationWillFinishLaunching(handingOver, handingOverFolder, [] {}), 0);
    SingleInstance refused(folder / "run-later");
    LockFile refusedFolder(support / "agent.lock");
    testing::internal::CaptureStderr();
    EXPECT_EQ(AppDelegate::applicationWillFinishLaunching(refused, refusedFolder, [] {}), 1);
    testing::internal::GetCapturedStderr();
  }
  EXPECT_TRUE(std::filesystem::exists(inFlight));
  EXPECT_EQ(modeOf(support / "pending-screenshots-zelt"), 0755u);
}

// A home on a file system that locks nothing (flock answers ENOLCK, not
// "would block"): the start runs on, tidying its folder, with one warning
// in the log, instead of every start ending as if another copy held it.
TEST_F(AppDelegateTest, ASupportFolderThatCannotBeLockedLetsTheStartRunOnWithOneWarning) {
  const std::filesystem::path support = folder / "support";
  std::filesystem::create_directories(support);
  std::ofstream(support / ".track-queue.json.tmp-0A1B2C3D") << "x";
  test::ScopedSyscalls fault;
  int lockFile = -1;
  fault.table.open = [&](const char* path, int flags, mode_t mode) {
    const int fd = Syscalls::real().open(path, flags, mode);
    if (std::string_view(path).ends_with("agent.lock")) lockFile = fd;
    return fd;
  };
  fault.table.flock = [&](int fd, int operation) {
    if (fd != lockFile) return Syscalls::real().flock(fd, operation);
    errno = ENOLCK;
    return -1;
  };
  test::LogWatch watch("");
  SingleInstance instance(folder / "run");
  LockFile supportFolder(support / "agent.lock");
  testing::internal::CaptureStderr();
  EXPECT_EQ(AppDelegate::applicationWillFinishLaunching(instance, supportFolder, [] {}), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(watch.entries(), Calls{"WARN Running without the support folder's lock (cannot lock " +
                                   (support / "agent.lock").string() + ": No locks available)"});
  EXPECT_FALSE(std::filesystem::exists(support / ".track-queue.json.tmp-0A1B2C3D"));
}

// A FIFO at agent.lock that an older build took as its lock: the next
// start read the holder's pid there and waited for ever. It now ends at
// once, with one line and status 1.
TEST_F(AppDelegateTest, AFifoAtTheSupportFoldersLockEndsTheStartWithOneLineWithoutWaiting) {
  const std::filesystem::path support = folder / "support";
  std::filesystem::create_directories(support);
  test::PlantedFifo fifo(support / "agent.lock", "");
  ASSERT_TRUE(fifo.planted());
  const int olderCopy = ::open((support / "agent.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(olderCopy, LOCK_EX | LOCK_NB), 0);
  SingleInstance instance(folder / "run");
  LockFile supportFolder(support / "agent.lock");
  testing::internal::CaptureStderr();
  auto start = std::async(std::launch::async, [&] {
    return AppDelegate::applicationWillFinishLaunching(instance, supportFolder, [] {});
  });
  EXPECT_EQ(start.wait_for(10s), std::future_status::ready) << "the start waited on the FIFO";
  fifo.close();
  ::close(olderCopy);
  EXPECT_EQ(start.get(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "halvora: cannot lock the support folder " + support.string() +
                                                        " (cannot open " + (support / "agent.lock").string() +
                                                        ": not a regular file)\n");
}

}  // namespace
}  // namespace halvora
