#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "app/shell/ShellServices.h"
#include "support/CallLog.h"

namespace halvora::test {

// The shell's services as a recording fake: every call goes to `log` as
// "name(args)" in the order made (the login-item calls from the worker
// thread included). The logout upload answers from `sync`, ready by
// default; the keychain flush returns at once unless `holdFlush()` makes it
// wait until `releaseFlush()`.
class FakeShellServices final : public ShellServices {
 public:
  explicit FakeShellServices(CallLog& log) : log_(log) {}
  // Lets a held flush go and waits until its thread has left this object.
  ~FakeShellServices() override {
    releaseFlush();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return flushing_ == 0; });
  }

  std::filesystem::path marker = "/nonexistent/restarted-after-hang.txt";
  RestartEvidence evidence;
  std::pair<std::uint64_t, std::uint64_t> limits{1024, 4096};
  bool autoStartValue = true;
  bool closeToTrayValue = true;
  bool loginItem = false;
  std::function<Task<void>(int, int)> sync;
  std::vector<ErrorReport> reports;

  void holdFlush() {
    std::lock_guard lock(mutex_);
    flushHeld_ = true;
  }
  void releaseFlush() {
    std::lock_guard lock(mutex_);
    flushHeld_ = false;
    changed_.notify_all();
  }
  // Whether a flush has ended (the thread calling it returned to us).
  bool flushReturned() {
    std::lock_guard lock(mutex_);
    return flushReturned_;
  }

  void startWatchdog() override { log_.add("startWatchdog"); }
  void setWatchdogTerminating() override { log_.add("setWatchdogTerminating"); }
  std::filesystem::path hangMarker() override {
    log_.add("hangMarker");
    return marker;
  }
  RestartEvidence restartEvidence() override {
    log_.add("restartEvidence");
    return evidence;
  }
  std::pair<std::uint64_t, std::uint64_t> raiseDescriptorLimit(std::uint64_t wanted) override {
    log_.add("raiseDescriptorLimit", wanted);
    return limits;
  }
  void startDescriptorWatch() override { log_.add("startDescriptorWatch"); }
  void report(const ErrorReport& report) override {
    log_.add("report", report.kind);
    reports.push_back(report);
  }
  void notify(const std::string& title, const std::string& body) override { log_.add("notify", title, body); }
  void startSyncStatus() override { log_.add("startSyncStatus"); }
  void requestNotificationAuthorization() override { log_.add("requestNotificationAuthorization"); }
  void reloadReminderPreferences() override { log_.add("reloadReminderPreferences"); }
  bool autoStart() override {
    log_.add("autoStart");
    return autoStartValue;
  }
  bool closeToTray() override {
    log_.add("closeToTray");
    return closeToTrayValue;
  }
  bool loginItemEnabled() override {
    log_.add("loginItemEnabled");
    return loginItem;
  }
  void setLoginItem(bool enabled) override { log_.add("setLoginItem", enabled); }
  void stopTracker() override { log_.add("stopTracker"); }
  Task<void> syncPendingForLogout(int maxMillis, int minHoldMillis) override {
    log_.add("syncPendingForLogout", maxMillis, minHoldMillis);
    return sync ? sync(maxMillis, minHoldMillis) : readyTask();
  }
  void disconnectSocket() override { log_.add("disconnectSocket"); }
  void flushKeychain() override {
    log_.add("flushKeychain");
    std::unique_lock lock(mutex_);
    ++flushing_;
    changed_.wait(lock, [this] { return !flushHeld_; });
    flushReturned_ = true;
    --flushing_;
    changed_.notify_all();
  }

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool flushHeld_ = false;
  bool flushReturned_ = false;
  int flushing_ = 0;
};

}  // namespace halvora::test
