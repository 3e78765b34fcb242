#include "app/services/NoActivityAlertService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/services/Notifier.h"
#include "app/services/PreferencesStore.h"
#include "platform/power/PowerSource.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using std::chrono::duration_cast;
using std::chrono::seconds;

constexpr const char* kBody = "You're not tracking time. Start a timer to log your work.";

// Records each message with the second it was posted at.
class RecordingNotifier final : public Notifier {
 public:
  explicit RecordingNotifier(test::FakeClock& clock) : clock_(clock) {}
  void notify(const std::string& title, const std::string& body, const std::optional<std::string>& action) override {
    EXPECT_EQ(title, "Halvora");
    EXPECT_EQ(body, kBody);
    EXPECT_FALSE(action);
    at.push_back(duration_cast<seconds>(clock_.uptime() - start).count());
  }
  std::chrono::nanoseconds start{};
  std::vector<long> at;  // seconds after `start`

 private:
  test::FakeClock& clock_;
};

// A lock watcher the test drives, as its own thread would.
class FakeLockSource final : public PowerSource {
 public:
  void start(Handlers handlers) override { this->handlers = std::move(handlers); }
  void stop() override { stopped = true; }
  void takeSleepInhibitor() override {}
  void releaseSleepInhibitor() override {}
  void lock(bool locked) { handlers.lockChanged(locked); }

  Handlers handlers;
  bool stopped = false;
};

class NoActivityAlertServiceTest : public ::testing::Test {
 protected:
  NoActivityAlertService& service() {
    if (!service_) {
      notifier.start = clock.uptime();
      service_.emplace(NoActivityAlertService::Dependencies{
          .preferences = preferences, .notifier = notifier, .main = main, .lockSource = locks});
    }
    return *service_;
  }
  // Moves time on and returns the seconds of the reminders so far.
  std::vector<long> after(std::chrono::nanoseconds elapsed) {
    main.advance(elapsed);
    return notifier.at;
  }
  // Restarts the count of seconds from now.
  void restartCount() {
    notifier.start = clock.uptime();
    notifier.at.clear();
  }

  test::FakeClock clock;
  test::TestExecutor main{clock};
  test::TempDir dir;
  PreferencesStore preferences{dir.path() / "settings.json"};
  RecordingNotifier notifier{clock};
  FakeLockSource locks;
  std::optional<NoActivityAlertService> service_;
};

TEST_F(NoActivityAlertServiceTest, RemindsEveryMinuteByDefaultWithoutLimit) {
  service();
  EXPECT_EQ(after(59s), std::vector<long>{});
  EXPECT_EQ(after(1s), std::vector<long>{60});
  EXPECT_EQ(after(180s), (std::vector<long>{60, 120, 180, 240}));
}

TEST_F(NoActivityAlertServiceTest, ThePeriodComesFromThePreferencesClamped) {
  for (const auto& [stored, period] : {std::pair{3, 180}, {0, 60}, {8, 300}, {-2, 60}}) {
    SCOPED_TRACE(stored);
    preferences.noActivityAlertMinutes.set(stored);
    service().reloadPrefs();
    restartCount();
    EXPECT_EQ(after(seconds(2 * period)), (std::vector<long>{period, 2 * period}));
  }
}

TEST_F(NoActivityAlertServiceTest, TrackingIdleAndLockEachPauseItAndTheirEndStartsAFullPeriod) {
  service();
  main.advance(50s);
  service().update(true, false);
  EXPECT_EQ(after(600s), std::vector<long>{}) << "tracking cancels the pending reminder";
  service().update(false, false);
  restartCount();
  EXPECT_EQ(after(60s), std::vector<long>{60}) << "stopping starts a full period";

  main.advance(30s);
  service().update(false, true);
  EXPECT_EQ(after(600s), std::vector<long>{60}) << "idle is quiet too";
  service().update(false, false);
  restartCount();
  main.advance(45s);

  locks.lock(true);
  main.runUntilIdle();
  EXPECT_EQ(after(600s), std::vector<long>{});
  locks.lock(false);
  EXPECT_EQ(after(0s), std::vector<long>{}) << "the unlock is handled on the main executor";
  restartCount();
  EXPECT_EQ(after(60s), std::vector<long>{60}) << "unlocking starts a full period";
}

TEST_F(NoActivityAlertServiceTest, SwitchedOffItIsQuietUntilSwitchedOnAgain) {
  preferences.noActivityAlert.set(false);
  service();
  EXPECT_EQ(after(600s), std::vector<long>{});
  preferences.noActivityAlert.set(true);
  service().reloadPrefs();
  restartCount();
  EXPECT_EQ(after(60s), std::vector<long>{60});
}

TEST_F(NoActivityAlertServiceTest, ARunRacingAStartedTimerPostsNothingAndLeavesNoTimer) {
  service();
  // Queued after the reminder's timer for the same instant: the timer's run
  // hops once more, so this change comes first.
  main.asyncAfter(60s, [&] { service().update(true, false); });
  EXPECT_EQ(after(60s), std::vector<long>{});
  EXPECT_EQ(main.pendingCount(), 0u) << "no timer is left behind";
}

TEST_F(NoActivityAlertServiceTest, TheLockWatcherIsKeptForTheServicesLife) {
  service();
  EXPECT_TRUE(locks.handlers.lockChanged);
  EXPECT_FALSE(locks.stopped);
  service_.reset();
  EXPECT_TRUE(locks.stopped);
  locks.lock(true);
  EXPECT_NO_THROW(main.runUntilIdle()) << "a late notice finds nothing to change";
  EXPECT_EQ(main.pendingCount(), 0u);
}

}  // namespace
}  // namespace halvora
