#include "core/outbox/OfflineQueue.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/store/StoreFile.h"
#include "platform/dispatch/InFlightGuard.h"
#include "platform/json/JsonError.h"
#include "platform/time/TimeFormat.h"

namespace halvora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view component = "OfflineQueue";
// A head chunk ending further than this after the server's time was stamped
// by a clock that has since been set back; sending it now would have it
// refused and archived.
constexpr std::chrono::seconds futureStampLimit{240};

std::vector<TrackPayload> decodeChunks(const nlohmann::json& json) {
  if (!json.is_array()) throw JsonError("expected an array of chunks");
  return json.get<std::vector<TrackPayload>>();
}

}  // namespace

OfflineQueue& OfflineQueue::shared() {
  static OfflineQueue* instance =
      new OfflineQueue(AppConfig::supportDirectory(), Clock::system(), ClockSkewMonitor::shared(),
                       ServerClock::shared(), PendingTaskQueue::shared());
  return *instance;
}

OfflineQueue::OfflineQueue(std::filesystem::path supportFolder, Clock& clock, ClockSkewMonitor& skewMonitor,
                           ServerClock& serverClock, PendingTaskQueue& pendingTasks)
    : supportFolder_(std::move(supportFolder)),
      clock_(clock),
      skewMonitor_(skewMonitor),
      serverClock_(serverClock),
      pendingTasks_(pendingTasks),
      fileURL_(supportFolder_ / "track-queue.json"),
      archive_(supportFolder_ / "rejected-tracks-zelt", clock),
      journal_(supportFolder_ / "track-queue-delivered.txt") {}

void OfflineQueue::loadLocked() {
  if (!loaded_) {
    // An undecodable file is copied aside by StoreFile before the first
    // rewrite replaces it; the queue then starts empty. A file that exists
    // but cannot be read (out of descriptors) may hold every queued chunk:
    // it is read again at the next operation and never written over until
    // then; chunks queued meanwhile wait in memory, behind the file's.
    const std::size_t inMemory = items_.size();
    std::string text;
    loaded_ = StoreFile::loadQueue(fileURL_, component, decodeChunks, clock_, items_, unsaved_, &text);
    if (!loaded_) return;
    applyJournalLocked(text, items_.size() - inMemory);
  }
  // A write that failed earlier is tried again before anything else.
  if (unsaved_) rewriteLocked();
}

bool OfflineQueue::rewriteLocked() {
  if (!loaded_) {
    unsaved_ = true;
    return false;
  }
  std::unordered_map<std::string, std::string> kept;
  kept.reserve(items_.size());
  std::string text = "[";
  for (const TrackPayload& chunk : items_) {
    std::string one;
    if (auto cached = encoded_.find(chunk.id); cached != encoded_.end()) {
      one = std::move(cached->second);
      encoded_.erase(cached);
    } else if (auto seen = kept.find(chunk.id); seen != kept.end()) {
      one = seen->second;
    } else {
      one = StoreFile::encode(nlohmann::json(chunk));
    }
    if (text.size() > 1) text += ',';
    text += one;
    kept.emplace(chunk.id, std::move(one));
  }
  text += ']';
  encoded_ = std::move(kept);
  unsaved_ = !StoreFile::saveText(fileURL_, text);
  if (unsaved_) return false;
  // Only now: until the new file is in place, the journal's lines still
  // settle chunks of the old one. A crash before the reset leaves a journal
  // naming the old content, which the next start ignores.
  journal_.reset();
  fileBase_ = DeliveryJournal::baseOf(text);
  fileBytes_ = text.size();
  journaled_ = journaledBytes_ = 0;
  return true;
}

void OfflineQueue::applyJournalLocked(const std::string& text, std::size_t stored) {
  if (text.empty()) {
    journal_.reset();  // no queue file: any journal is an old one's
    return;
  }
  fileBase_ = DeliveryJournal::baseOf(text);
  fileBytes_ = text.size();
  std::size_t settled = 0;
  for (const std::string& entry : journal_.entries(fileBase_)) {
    if (settled == stored || DeliveryJournal::entryOf(textLocked(items_.front())) != entry) break;
    encoded_.erase(items_.front().id);
    items_.erase(items_.begin());
    ++settled;
  }
  if (settled == 0) {
    journal_.reset();
    return;
  }
  Log::info("OfflineQueue: " + std::to_string(settled) + " chunk(s) the journal records as settled left the queue");
  unsaved_ = true;
}

const std::string& OfflineQueue::textLocked(const TrackPayload& chunk) {
  auto cached = encoded_.find(chunk.id);
  if (cached == encoded_.end()) cached = encoded_.emplace(chunk.id, StoreFile::encode(nlohmann::json(chunk))).first;
  return cached->second;
}

void OfflineQueue::removeHeadLocked() {
  const TrackPayload& head = items_.front();
  std::string entry;
  std::size_t bytes = 0;
  if (!unsaved_ && !fileBase_.empty()) {
    const std::string& text = textLocked(head);
    entry = DeliveryJournal::entryOf(text);
    bytes = text.size() + 1;  // and its comma
  }
  encoded_.erase(head.id);
  items_.erase(items_.begin());
  // The journal's line stands for the rewrite only while the file has more
  // live bytes than settled ones; past that, rewriting the rest costs no
  // more than what has been saved by then.
  if (!entry.empty() && 2 * (journaledBytes_ + bytes) < fileBytes_ && journal_.append(fileBase_, entry)) {
    ++journaled_;
    journaledBytes_ += bytes;
    return;
  }
  rewriteLocked();
}

std::filesystem::path OfflineQueue::parkedURL(std::int64_t userId) const {
  return supportFolder_ / ("parked-tracks-zelt-" + std::to_string(userId) + ".json");
}

void OfflineQueue::withdrawLocked(const std::vector<std::string>& ids) {
  const std::set<std::string> withdrawn(ids.begin(), ids.end());
  std::erase_if(items_, [&](const TrackPayload& chunk) { return withdrawn.contains(chunk.id); });
  for (const std::string& id : ids) requeueCounts_.erase(id);
}

void OfflineQueue::moveHeadToTailLocked(const std::string& id) {
  if (items_.size() < 2 || items_.front().id != id) return;
  std::rotate(items_.begin(), items_.begin() + 1, items_.end());
  rewriteLocked();
}

void OfflineQueue::enqueue(const TrackPayload& chunk) {
  std::lock_guard lock(mutex_);
  loadLocked();
  items_.push_back(chunk);
  rewriteLocked();
}

std::size_t OfflineQueue::count() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return items_.size();
}

bool OfflineQueue::holdsChunkStartingAt(const std::optional<std::string>& sessionId, const std::string& startedAt) {
  std::lock_guard lock(mutex_);
  loadLocked();
  return std::any_of(items_.begin(), items_.end(), [&](const TrackPayload& chunk) {
    return chunk.trackingSessionId == sessionId && chunk.startedAt == startedAt;
  });
}

void OfflineQueue::clearAll() {
  std::lock_guard lock(mutex_);
  loadLocked();
  items_.clear();
  rewriteLocked();
}

std::size_t OfflineQueue::heldForUnsyncedTask() {
  std::lock_guard lock(mutex_);
  return heldForUnsyncedTask_;
}

void OfflineQueue::parkAll(std::optional<std::int64_t> userId) {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (items_.empty()) return;

  if (!userId) {
    // Each chunk leaves the queue only once its archive file is written: one
    // that could not be archived stays queued rather than vanish.
    std::vector<TrackPayload> kept;
    for (const TrackPayload& chunk : items_) {
      if (!archiveLocked(chunk, "logout", "logout_unknown_user")) kept.push_back(chunk);
    }
    items_ = std::move(kept);
    rewriteLocked();
    return;
  }

  const fs::path parked = parkedURL(*userId);
  // A parked file that does not decode counts as holding nothing; StoreFile
  // has copied it aside before the write below replaces it.
  std::vector<TrackPayload> combined;
  if (StoreFile::load(parked, component, [&](const nlohmann::json& json) { combined = decodeChunks(json); },
                      clock_) == StoreFile::Loaded::unreadable) {
    // Writing now would replace chunks parked earlier with these.
    Log::warn("OfflineQueue: could not read the parked file for user " + std::to_string(*userId) + " — " +
              std::to_string(items_.size()) + " chunk(s) kept in the queue");
    return;
  }
  const std::size_t queued = items_.size();
  combined.insert(combined.end(), items_.begin(), items_.end());
  if (!StoreFile::save(parked, nlohmann::json(combined))) {
    // Emptying the queue now would leave the chunks nowhere on disk. They
    // stay queued instead: sent in a later session, possibly under the next
    // user's sign-in, which beats losing the tracked time.
    Log::warn("OfflineQueue: could not write the parked file for user " + std::to_string(*userId) + " — " +
              std::to_string(queued) + " chunk(s) kept in the queue");
    return;
  }
  Log::info("OfflineQueue: parked " + std::to_string(queued) + " undelivered chunk(s) for user " +
            std::to_string(*userId) + " — re-imported on next login");
  items_.clear();
  rewriteLocked();
}

void OfflineQueue::unpark(std::optional<std::int64_t> userId) {
  std::lock_guard lock(mutex_);
  loadLocked();
  if (!userId) return;

  const fs::path parked = parkedURL(*userId);
  std::vector<TrackPayload> chunks;
  if (StoreFile::load(parked, component, [&](const nlohmann::json& json) { chunks = decodeChunks(json); },
                      clock_) != StoreFile::Loaded::decoded) {
    return;
  }
  if (chunks.empty()) return;

  std::vector<std::string> ids;
  for (const TrackPayload& chunk : chunks) ids.push_back(chunk.id);
  items_.insert(items_.begin(), chunks.begin(), chunks.end());
  if (!rewriteLocked()) {
    // The parked file is still the only durable copy. Deleting it would lose
    // the chunks at the next crash, and keeping them in memory as well would
    // import them a second time from the file at the next login; they are
    // taken out again and come back from the file next time.
    withdrawLocked(ids);
    Log::warn("OfflineQueue: could not write the queue — " + std::to_string(chunks.size()) +
              " parked chunk(s) for user " + std::to_string(*userId) + " stay parked");
    return;
  }
  std::error_code ignored;
  fs::remove(parked, ignored);
  Log::info("OfflineQueue: re-imported " + std::to_string(chunks.size()) + " parked chunk(s) for user " +
            std::to_string(*userId));
}

bool OfflineQueue::archiveLocked(const TrackPayload& chunk, const std::string& prefix,
                                 const std::optional<std::string>& reason) {
  const auto counted = requeueCounts_.find(chunk.id);
  if (!archive_.add(chunk, prefix, reason, counted != requeueCounts_.end() ? counted->second : 0)) {
    // The caller keeps the chunk queued: an archive that could not be written
    // must not turn into a chunk that is nowhere.
    Log::warn("OfflineQueue: could not archive " + prefix + " chunk " + chunk.id + " — kept in the queue");
    return false;
  }
  // The count now travels in the file; memory lets go of it only once the
  // file holds it, so a failed write leaves it with the queued chunk.
  if (counted != requeueCounts_.end()) requeueCounts_.erase(counted);
  Log::warn("OfflineQueue: archived " + prefix + " chunk " + chunk.id + " (time NOT billed, reason=" +
            reason.value_or("(none)") + ") to rejected-tracks-zelt/");
  return true;
}

void OfflineQueue::requeueEligibleRejectsLocked() {
  const std::vector<RejectedChunkArchive::Returning> returning = archive_.eligible(serverClock_.correctedDate());
  if (returning.empty()) return;

  std::vector<std::string> ids;
  for (const RejectedChunkArchive::Returning& back : returning) {
    requeueCounts_[back.chunk.id] = back.requeueCount;
    ids.push_back(back.chunk.id);
    // In front of those re-queued before it in this pass.
    items_.insert(items_.begin(), back.chunk);
  }

  // The archive files are deleted only once the queue file holds their
  // chunks: until then they are the chunks' only durable copy.
  if (!rewriteLocked()) {
    // Left in memory, the chunks would come back from their files again at
    // the next drain and be queued twice.
    withdrawLocked(ids);
    Log::warn("OfflineQueue: could not write the queue — " + std::to_string(ids.size()) +
              " rejected chunk(s) stay archived");
    return;
  }
  archive_.remove(returning);
  Log::info("OfflineQueue: re-queued " + std::to_string(ids.size()) +
            " previously rejected chunk(s) — clock now agrees with server");
}

OfflineQueue::HeadStep OfflineQueue::placeholderStepLocked(std::unique_lock<std::mutex>& lock, TrackPayload& chunk,
                                                          std::set<std::string>& held) {
  if (!chunk.taskId || *chunk.taskId >= 0) return HeadStep::send;
  const std::int64_t placeholder = *chunk.taskId;
  lock.unlock();
  const PlaceholderState state = pendingTasks_.state(placeholder);
  lock.lock();
  if (items_.empty()) return HeadStep::stop;
  if (items_.front().id != chunk.id) return HeadStep::skip;

  if (state.kind() == PlaceholderState::Kind::orphan) {
    if (!archiveLocked(chunk, "rejected", "task_unresolved")) {
      moveHeadToTailLocked(chunk.id);
      return HeadStep::stop;
    }
    removeHeadLocked();
    Log::warn("OfflineQueue: chunk for a task that never synced — archived (task_unresolved)");
    return HeadStep::skip;
  }
  if (state.kind() == PlaceholderState::Kind::pending) {
    // Seen once already: only held chunks are left in front of it.
    if (!held.insert(chunk.id).second) return HeadStep::stop;
    std::rotate(items_.begin(), items_.begin() + 1, items_.end());
    rewriteLocked();
    return HeadStep::skip;
  }
  chunk.taskId = state.realId();
  items_.front() = chunk;
  encoded_.erase(chunk.id);
  rewriteLocked();
  return HeadStep::send;
}

int OfflineQueue::drain(const Upload& upload, const Progress& onProgress) {
  std::unique_lock lock(mutex_);
  loadLocked();
  if (skewMonitor_.isAhead()) return 0;
  if (isDraining_) return 0;
  const InFlightGuard draining(lock, isDraining_);
  requeueEligibleRejectsLocked();

  std::set<std::string> held;  // chunks moved back once while their task is pending
  int processed = 0;
  bool holding = false;

  // Every wait below releases the lock; afterwards the head is looked at
  // again and acted on only while it is still the chunk that was sent.
  while (!items_.empty()) {
    TrackPayload chunk = items_.front();

    const HeadStep step = placeholderStepLocked(lock, chunk, held);
    if (step == HeadStep::stop) break;
    if (step == HeadStep::skip) continue;

    const std::optional<WallTime> end = TimeFormat::parseWireText(chunk.endedAt);
    if (end && *end > serverClock_.correctedDate() + futureStampLimit) {
      Log::info("OfflineQueue: head chunk future-stamped (" + chunk.endedAt +
                ") — holding until real time catches up");
      holding = true;
      break;
    }

    lock.unlock();
    UploadVerdict verdict = UploadVerdict::retry();
    try {
      verdict = upload(chunk);
    } catch (...) {
      // The drain reports nothing to its caller; the chunk stays queued.
    }
    lock.lock();

    if (verdict.kind() == UploadVerdict::Kind::retry) {
      moveHeadToTailLocked(chunk.id);
      break;
    }
    if (verdict.kind() == UploadVerdict::Kind::rejected &&
        !archiveLocked(chunk, "rejected", verdict.reason())) {
      moveHeadToTailLocked(chunk.id);
      break;
    }
    if (items_.empty()) break;
    if (items_.front().id != chunk.id) continue;
    removeHeadLocked();
    ++processed;
    if (onProgress) {
      lock.unlock();
      try {
        onProgress(processed);
      } catch (...) {
        // Progress is a courtesy to the caller; the chunk is settled anyway.
      }
      lock.lock();
    }
  }

  // A drain that stops with settled chunks in the journal leaves the file
  // exact for the readers that know only the file.
  if (journaled_ > 0) rewriteLocked();

  // isDraining_ stays set until the hold flag is stored, so hold flags of
  // two drains cannot land out of order.
  lock.unlock();
  skewMonitor_.setHolding(holding);
  lock.lock();
  heldForUnsyncedTask_ = held.size();
  return processed;
}

}  // namespace halvora
