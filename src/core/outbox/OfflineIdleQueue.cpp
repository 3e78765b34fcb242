#include "core/outbox/OfflineIdleQueue.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "core/store/StoreFile.h"
#include "platform/dispatch/InFlightGuard.h"

namespace halvora {

OfflineIdleQueue& OfflineIdleQueue::shared() {
  static OfflineIdleQueue* instance = new OfflineIdleQueue(AppConfig::supportDirectory());
  return *instance;
}

OfflineIdleQueue::OfflineIdleQueue(std::filesystem::path supportFolder, Clock& clock)
    : clock_(clock), fileURL_(std::move(supportFolder) / kFileName) {}

void OfflineIdleQueue::loadLocked() {
  if (!loaded_) {
    // A file that exists but cannot be read is read again at the next
    // operation and never written over until then; reports queued meanwhile
    // wait in memory, behind the file's.
    loaded_ = StoreFile::loadQueue(
        fileURL_, "OfflineIdleQueue",
        [](const nlohmann::json& json) { return json.get<std::vector<QueuedIdleTrack>>(); }, clock_, items_, unsaved_);
    if (!loaded_) return;
  }
  // A write that failed earlier is tried again before anything else.
  if (unsaved_) writeLocked();
}

void OfflineIdleQueue::writeLocked() { unsaved_ = !loaded_ || !StoreFile::save(fileURL_, nlohmann::json(items_)); }

void OfflineIdleQueue::enqueue(const IdleTrackRequest& request) {
  std::lock_guard lock(mutex_);
  loadLocked();
  items_.push_back(QueuedIdleTrack{.request = request});
  writeLocked();
}

void OfflineIdleQueue::clearAll() {
  std::lock_guard lock(mutex_);
  // Loaded first, so a file that does not decode is kept aside before the
  // empty array replaces it.
  loadLocked();
  items_.clear();
  writeLocked();
}

std::size_t OfflineIdleQueue::count() {
  std::lock_guard lock(mutex_);
  loadLocked();
  return items_.size();
}

int OfflineIdleQueue::drain(const Send& send) {
  std::unique_lock lock(mutex_);
  loadLocked();
  if (isDraining_) return 0;
  const InFlightGuard draining(lock, isDraining_);

  int sent = 0;
  while (!items_.empty()) {
    const QueuedIdleTrack head = items_.front();
    lock.unlock();
    bool delivered = false;
    try {
      delivered = send(head.request);
    } catch (...) {
      // Not delivered: the report stays queued for a later drain.
    }
    lock.lock();
    if (!delivered) break;
    // The queue may have changed while the lock was released: a report
    // counts as sent only while it is still the head.
    if (items_.empty()) break;
    if (items_.front().id != head.id) continue;
    items_.erase(items_.begin());
    writeLocked();
    ++sent;
  }
  return sent;
}

}  // namespace halvora
