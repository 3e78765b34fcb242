#include "core/outbox/PendingIdleQueue.h"

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/api/APIError.h"
#include "core/session/CurrentUserContext.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/store/StoreFile.h"
#include "platform/dispatch/InFlightGuard.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Syscalls.h"
#include "platform/json/JsonError.h"
#include "platform/json/JsonFields.h"

namespace halvora {

namespace {

constexpr std::string_view component = "IdleQueue";

// Answers after which sending the same report again can only be refused
// again. Such a report stays queued (a later app version or a fixed server
// may take it) but must not keep the reports behind it from going out.
bool refusedForGood(const APIError& error) {
  if (error.kind() != APIError::Kind::http) return false;
  const int status = error.status();
  return status == 400 || status == 404 || status == 409 || status == 422;
}

std::string span(const IdleTrackRequest& request) { return request.idleStartedAt + " → " + request.idleEndedAt; }

}  // namespace

PendingIdleQueue& PendingIdleQueue::shared() {
  static PendingIdleQueue* instance = new PendingIdleQueue(AppConfig::supportDirectory(), APIClient::shared(),
                                                           CurrentUserContext::shared(), PendingTaskQueue::shared());
  return *instance;
}

PendingIdleQueue::PendingIdleQueue(std::filesystem::path supportFolder, APIClient& api, CurrentUserContext& user,
                                   PendingTaskQueue& pendingTasks, Clock& clock)
    : fileURL_(std::move(supportFolder) / "pending-idle-zelt.json"),
      api_(api),
      user_(user),
      pendingTasks_(pendingTasks),
      clock_(clock) {}

void PendingIdleQueue::loadLocked() {
  if (!loaded_) {
    // One item that does not decode voids the whole file: the queue starts
    // empty, and StoreFile has copied the file aside before the first
    // rewrite replaces it. A file that exists but cannot be read is read
    // again at the next operation and never written over until then;
    // reports queued meanwhile wait in memory, behind the file's.
    loaded_ = StoreFile::loadQueue(
        fileURL_, component,
        [](const nlohmann::json& json) {
          if (!json.is_array()) throw JsonError("expected an array of idle reports");
          std::vector<Item> decoded;
          for (const nlohmann::json& entry : json) {
            const nlohmann::json& object = JsonFields::requireObject(entry, "queued idle report");
            if (!object.contains("request")) throw JsonError("queued idle report without \"request\"");
            decoded.push_back(Item{.userId = JsonFields::optionalIntegral(object, "userId"),
                                   .request = object.at("request").get<IdleTrackRequest>()});
          }
          return decoded;
        },
        clock_, items_, unsaved_);
    if (!loaded_) return;
  }
  // A write that failed earlier is tried again before anything else.
  if (unsaved_) persistLocked();
}

void PendingIdleQueue::persistLocked() {
  unsaved_ = !loaded_;
  if (unsaved_) return;
  if (items_.empty()) {
    // The file never holds an empty list; a failed delete is ignored, as the
    // memory copy stays authoritative for this run.
    Syscalls::current().unlink(fileURL_.c_str());
    return;
  }
  nlohmann::json list = nlohmann::json::array();
  for (const Item& item : items_) {
    nlohmann::json entry = nlohmann::json::object();
    JsonFields::putOptional(entry, "userId", item.userId);
    entry["request"] = item.request;
    list.push_back(std::move(entry));
  }
  if (AtomicFile::write(StoreFile::encode(list), fileURL_)) return;
  unsaved_ = true;
  StoreFile::reportUnwritable(fileURL_);
}

void PendingIdleQueue::enqueue(const IdleTrackRequest& request, std::optional<std::int64_t> userId) {
  {
    std::lock_guard lock(mutex_);
    loadLocked();
    items_.push_back(Item{.userId = userId, .request = request});
    persistLocked();
  }
  Log::warn("IdleQueue: queued idle report " + span(request) + " (delivery failed live)");
}

void PendingIdleQueue::drain() {
  std::unique_lock lock(mutex_);
  loadLocked();
  if (items_.empty() || isDraining_) return;
  const InFlightGuard draining(lock, isDraining_);
  lock.unlock();

  if (!api_.sessionToken()) return;
  const std::optional<std::int64_t> currentUser = user_.userId();

  lock.lock();
  // Only this drain removes items and enqueue() only appends, so an index
  // stays valid across every wait below.
  std::size_t index = 0;
  while (index < items_.size()) {
    const Item item = items_[index];
    if (currentUser && item.userId && *item.userId != *currentUser) {
      ++index;
      continue;
    }

    // A placeholder is replaced only in the copy sent: a report whose post
    // fails keeps it and is decided again at the next drain.
    IdleTrackRequest outgoing = item.request;
    if (outgoing.taskId && *outgoing.taskId < 0) {
      lock.unlock();
      const PlaceholderState state = pendingTasks_.state(*outgoing.taskId);
      lock.lock();
      if (state.kind() == PlaceholderState::Kind::pending) {
        ++index;
        continue;
      }
      outgoing.taskId = state.realId();  // none when the server refused the task
    }

    lock.unlock();
    std::optional<std::string> failure;
    bool refused = false;
    try {
      api_.postIdleTrack(outgoing);
    } catch (const APIError& e) {
      failure = e.what();
      refused = refusedForGood(e);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }

    if (!failure) {
      lock.lock();
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
      persistLocked();
      lock.unlock();
      Log::info("IdleQueue: queued idle report delivered");
      lock.lock();
      continue;
    }
    if (refused) {
      Log::warn("IdleQueue: server refused queued idle report " + span(item.request) + " (" + *failure +
                ") — kept, going on with the next");
      lock.lock();
      ++index;
      continue;
    }
    Log::info("IdleQueue: delivery failed (" + *failure + ") — will retry");
    return;
  }
}

}  // namespace halvora
