#include "core/sync/SyncService.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/api/APIError.h"
#include "core/api/ServerReply.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/log/Log.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/report/ErrorReporter.h"
#include "platform/json/JsonFields.h"
#include "platform/text/AsciiCase.h"

namespace halvora {

namespace {

using Json = nlohmann::json;

bool arrayOfObjects(const Json& value) {
  return value.is_array() && std::ranges::all_of(value, [](const Json& element) { return element.is_object(); });
}

std::string progressMessage(int done, int total) {
  const double percent = std::min(100.0, std::round(static_cast<double>(done) * 100.0 / total));
  return "Syncing offline activity… " + std::to_string(static_cast<int>(percent)) + "%";
}

UploadVerdict interpretItem(const Json& item) {
  const std::string status = AsciiCase::lower(ServerReply::stringField(item, "status").value_or(""));
  if (status == "stored") return UploadVerdict::delivered();

  if (status == "ignored") {
    const std::string reason = AsciiCase::lower(ServerReply::stringField(item, "reason").value_or(""));
    // The server already holds a chunk that starts then: this one is home.
    if (reason == "duplicate_started_at") return UploadVerdict::delivered();
    const std::string shown = reason.empty() ? "(none)" : reason;
    Log::warn("Sync: server IGNORED chunk (time not billed) — reason=" + shown);
    ErrorReporter::report({.kind = "sync_rejected",
                           .message = "Server ignored chunk (time not billed): " + shown,
                           .context = {{"status", status}, {"reason", reason}},
                           .throttleKey = "sync-rejected:" + (reason.empty() ? std::string("ignored") : reason)});
    return UploadVerdict::rejected(reason.empty() ? std::string("ignored") : reason);
  }

  if (status == "validation_failed" || status == "unresolved_offline_reference") {
    const std::optional<std::string> reason = ServerReply::stringField(item, "reason");
    std::optional<ReportValue> reported;
    if (reason) reported = *reason;
    ErrorReporter::report({.kind = "sync_rejected",
                           .message = "Server rejected chunk: " + status,
                           .context = {{"status", status}, {"reason", reported}},
                           .throttleKey = "sync-rejected:" + status});
    return UploadVerdict::rejected(reason.value_or(status));
  }

  // A status word this client does not know (or none): ask again later.
  return UploadVerdict::retry();
}

// The verdict on the "data" object of a successful answer.
UploadVerdict interpretData(const Json& data) {
  const auto items = data.find("items");
  if (items != data.end() && arrayOfObjects(*items) && !items->empty()) return interpretItem(items->front());

  const std::optional<std::int64_t> failed = ServerReply::integralField(data, "failed");
  if (failed && *failed > 0) return UploadVerdict::retry();
  const std::optional<std::int64_t> ignored = ServerReply::integralField(data, "ignored");
  const std::optional<std::int64_t> stored = ServerReply::integralField(data, "stored");
  if (ignored && *ignored > 0 && (!stored || *stored == 0)) return UploadVerdict::retry();
  return UploadVerdict::delivered();
}

}  // namespace

SyncService& SyncService::shared() {
  static SyncService* instance =
      new SyncService(APIClient::shared(), OfflineQueue::shared(), PendingIdleQueue::shared(),
                      PendingTaskQueue::shared(), ClockSkewMonitor::shared(), Clock::system());
  return *instance;
}

SyncService::SyncService(APIClient& api, OfflineQueue& chunks, PendingIdleQueue& idleReports,
                         PendingTaskQueue& pendingTasks, ClockSkewMonitor& skewMonitor, Clock& clock)
    : api_(api),
      chunks_(chunks),
      idleReports_(idleReports),
      pendingTasks_(pendingTasks),
      stallWatch_(clock, skewMonitor) {}

SyncService::UploadReply SyncService::interpret(std::string_view body) {
  // A success status whose body is not JSON at all (a proxy's or portal's
  // page) may not come from the server: the chunk goes again, and should
  // the server hold it already, it answers with a duplicate, which counts
  // as delivered.
  Json document;
  try {
    document = JsonFields::parse(body);
  } catch (const JsonError&) {
    return {.verdict = UploadVerdict::retry()};
  }
  // A success status without per-chunk details means the server took it.
  const Json* data = ServerReply::objectField(document, "data");
  if (!data) return {.verdict = UploadVerdict::delivered()};
  return {.verdict = interpretData(*data), .todaysTime = ServerReply::integralField(*data, "todaysTime")};
}

void SyncService::send(const SyncSnapshot& snapshot) const {
  if (!onStatus) return;
  try {
    onStatus(snapshot);
  } catch (...) {
    // The banner is a courtesy; the pass goes on.
  }
}

void SyncService::noteRetry(std::string why) {
  std::lock_guard lock(stateLock_);
  passRetryWhy_ = std::move(why);
}

void SyncService::noteReachedServer() {
  std::lock_guard lock(stateLock_);
  passReachedServer_ = true;
}

UploadVerdict SyncService::uploadOne(const TrackPayload& chunk) {
  std::string reply;
  try {
    // One chunk per request, always, in the record's own JSON form.
    const Json body = {{"tracks", Json::array({Json(chunk)})}};
    reply = api_.postProtected("tracks/batch", body, true);
  } catch (const APIError& e) {
    if (e.kind() != APIError::Kind::http) {
      noteRetry("network");
      return UploadVerdict::retry();
    }
    noteReachedServer();
    const int code = e.status();
    if (code == 400 || code == 403 || code == 404 || code == 409 || code == 422) {
      return UploadVerdict::rejected("http_" + std::to_string(code));
    }
    noteRetry("http_" + std::to_string(code));
    return UploadVerdict::retry();
  } catch (...) {
    // Transport errors, and a chunk that cannot be serialised.
    noteRetry("network");
    return UploadVerdict::retry();
  }

  noteReachedServer();
  const UploadReply answer = interpret(reply);
  if (answer.verdict.kind() == UploadVerdict::Kind::retry) {
    noteRetry("server_said_retry");
    return answer.verdict;
  }
  if (answer.verdict.kind() == UploadVerdict::Kind::delivered && answer.todaysTime && onServerToday) {
    try {
      onServerToday(*answer.todaysTime);
    } catch (...) {
      // The chunk is delivered whatever the application makes of the total.
    }
  }
  return answer.verdict;
}

void SyncService::offerQueuedTasks() {
  if (pendingTasks_.count() == 0 || !onBeforeDrain) return;
  try {
    onBeforeDrain();
  } catch (...) {
    // Tasks not uploaded keep their chunks held; the pass goes on.
  }
}

bool SyncService::hadBacklog() {
  std::lock_guard lock(stateLock_);
  return retryBacklog_;
}

void SyncService::resetPassNotes() {
  std::lock_guard lock(stateLock_);
  passReachedServer_ = false;
  passRetryWhy_ = "none";
}

void SyncService::sendOutcome(int total, int settled, int stuck, bool backlogAtStart) {
  {
    std::lock_guard lock(stateLock_);
    retryBacklog_ = stuck > 0;
  }
  if (stuck > 0) {
    send({.phase = SyncPhase::error,
          .total = total,
          .completed = settled,
          .pending = stuck,
          .message = std::to_string(stuck) + " item(s) will retry automatically."});
  } else if (backlogAtStart) {
    send({.phase = SyncPhase::success,
          .total = total,
          .completed = settled,
          .message = "Your offline activity has been synced successfully."});
  }
}

SyncStallWatch::Pass SyncService::endOfPass(int stuck, int settled) {
  std::lock_guard lock(stateLock_);
  return {.stuck = stuck, .settled = settled, .reachedServer = passReachedServer_, .retryWhy = passRetryWhy_};
}

void SyncService::flush() {
  const TurnGate::Turn turn = passes_.enter(TurnGate::Wait::unlessOneWaits);
  if (turn) runPass();
}

void SyncService::runPass() {
  offerQueuedTasks();
  idleReports_.drain();

  const int total = static_cast<int>(chunks_.count());
  if (total == 0) return;

  const bool backlogAtStart = hadBacklog();
  if (backlogAtStart) {
    send({.phase = SyncPhase::running, .total = total, .pending = total, .message = progressMessage(0, total)});
  }
  resetPassNotes();

  OfflineQueue::Progress progress;
  if (backlogAtStart) {
    progress = [&](int done) {
      send({.phase = SyncPhase::running,
            .total = total,
            .completed = done,
            .pending = total - done,
            .message = progressMessage(done, total)});
    };
  }
  const int settled = chunks_.drain([this](const TrackPayload& chunk) { return uploadOne(chunk); }, progress);

  const int remaining = static_cast<int>(chunks_.count());
  const int held = static_cast<int>(chunks_.heldForUnsyncedTask());
  // Chunks waiting for their offline-created task are not stuck: they go
  // once the task is known to the server.
  const int stuck = remaining - held;

  sendOutcome(total, settled, stuck, backlogAtStart);
  stallWatch_.passEnded(endOfPass(stuck, settled));
}

}  // namespace halvora
