#include "core/permission/PermissionReporter.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api/APIClient.h"
#include "core/api/APIError.h"
#include "core/config/AppConfig.h"
#include "core/store/StoreFile.h"
#include "platform/dispatch/InFlightGuard.h"
#include "platform/time/TimeFormat.h"

namespace halvora {

namespace {

constexpr std::string_view component = "PermissionReporter";
constexpr std::chrono::seconds firstBackOff{60};
// Also the whole wait after a 404: a server without the endpoint is not
// asked again within the hour.
constexpr std::chrono::seconds longestBackOff{3600};

// 60 s doubled per earlier consecutive failure, at most an hour.
std::chrono::seconds backOff(int earlierFailures) {
  std::chrono::seconds delay = firstBackOff;
  for (int i = 0; i < earlierFailures && delay < longestBackOff; ++i) delay *= 2;
  return std::min(delay, longestBackOff);
}

nlohmann::json wireBody(const PendingPermissionReport& report) {
  return {
      {"permission", report.permission},
      {"granted", report.granted},
      {"platform", "macos"},
      {"app_version", AppConfig::appVersion()},
      {"occurred_at", TimeFormat::iso8601(TimeFormat::fromSecondsSince2001(report.occurredAt))},
  };
}

}  // namespace

PermissionReporter& PermissionReporter::shared() {
  static PermissionReporter* instance =
      new PermissionReporter(AppConfig::supportDirectory(), APIClient::shared(), Clock::system());
  return *instance;
}

PermissionReporter::PermissionReporter(std::filesystem::path supportFolder, APIClient& api, Clock& clock)
    : fileURL_(std::move(supportFolder) / "permission-reports.json"), api_(api), clock_(clock) {
  // A file that does not decode (both keys are required) reads as an empty
  // state; StoreFile keeps a copy of it before the next write replaces it.
  StoreFile::load(
      fileURL_, component, [this](const nlohmann::json& json) { state_ = json.get<State>(); }, clock_);
}

void PermissionReporter::persistLocked() {
  // A failed write is not retried: memory keeps the change, and the next
  // change writes the whole state.
  StoreFile::save(fileURL_, nlohmann::json(state_));
}

void PermissionReporter::observe(Permission permission, bool granted) {
  {
    std::lock_guard lock(mutex_);
    const std::string name = rawValue(permission);
    // The server already has this value: nothing to say, even when another
    // value of this permission still waits (that one is delivered later).
    if (const auto last = state_.lastReported.find(name);
        last != state_.lastReported.end() && last->second == granted) {
      return;
    }
    if (std::ranges::any_of(state_.pending,
                            [&](const Pending& p) { return p.permission == name && p.granted == granted; })) {
      return;
    }
    // At most one change per permission waits: the newest.
    std::erase_if(state_.pending, [&](const Pending& p) { return p.permission == name; });
    state_.pending.push_back(
        Pending{.permission = name, .granted = granted, .occurredAt = TimeFormat::secondsSince2001(clock_.now())});
    if (state_.pending.size() > maxPending) {
      state_.pending.erase(state_.pending.begin(),
                           state_.pending.begin() + static_cast<std::ptrdiff_t>(state_.pending.size() - maxPending));
    }
    persistLocked();
  }
  flush();
}

void PermissionReporter::flush() {
  std::unique_lock lock(mutex_);
  if (flushing_ || state_.pending.empty() || clock_.now() < nextAttemptAt_) return;
  // Without a session nothing can be sent; that is no failure of the
  // server's, so no back-off: the changes wait for the next call.
  if (!api_.sessionToken()) return;
  // Changes observed while this flush posts are left for a later one.
  const std::vector<Pending> batch = state_.pending;
  const InFlightGuard flushing(lock, flushing_);
  lock.unlock();

  for (const Pending& entry : batch) {
    bool notFound = false;
    bool delivered = false;
    try {
      // The answer's body means nothing here: any answer that is not an
      // error counts as delivered.
      api_.postProtected("client/permission", wireBody(entry), false);
      delivered = true;
    } catch (const APIError& e) {
      notFound = e.kind() == APIError::Kind::http && e.status() == 404;
    } catch (...) {
      // Transport failures, time-outs and anything else: back off alike.
    }

    lock.lock();
    if (!delivered) {
      const int earlier = failures_;
      failures_ = earlier + 1;
      nextAttemptAt_ = clock_.now() + (notFound ? longestBackOff : backOff(earlier));
      return;  // this entry and those after it stay waiting
    }
    // The live list may have changed meanwhile (a newer change replaced this
    // one, or a reset emptied it): only this very observation leaves it.
    std::erase_if(state_.pending, [&](const Pending& p) {
      return p.permission == entry.permission && p.occurredAt == entry.occurredAt;
    });
    state_.lastReported[entry.permission] = entry.granted;
    failures_ = 0;
    persistLocked();
    lock.unlock();
  }
}

void PermissionReporter::reset() {
  std::lock_guard lock(mutex_);
  state_ = State{};
  persistLocked();
}

}  // namespace halvora
