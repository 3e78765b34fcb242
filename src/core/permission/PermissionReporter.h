#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>

#include "core/permission/PendingPermissionReport.h"
#include "core/permission/Permission.h"
#include "core/permission/PermissionReportState.h"
#include "platform/time/Clock.h"

namespace halvora {

class APIClient;

// Tells the server whenever one of the agent's system permissions changes
// between granted and not granted. Each change waits in the small durable
// outbox "permission-reports.json" until it is posted, one change per
// request, to "client/permission"; failed posts back off exponentially (an
// hour at once for a 404: the server does not take these reports). The
// back-off lives in memory only, so every launch starts without one.
//
// Thread-safe, one operation at a time: the mutex is held for each
// operation's synchronous stretches, its file work included, and released
// around every post. observe() and reset() may run while a flush posts; the
// flush works on a copy of the waiting changes and, on delivery, removes
// only the entry with the same permission and observation time. Every
// operation blocks (a flush on the network); never called on the main
// thread. The file is read once, at construction.
class PermissionReporter {
 public:
  using State = PermissionReportState;
  using Pending = PendingPermissionReport;

  // At most this many changes wait; the oldest go first.
  static constexpr std::size_t maxPending = 50;

  // The process-wide reporter over the support folder and the shared API
  // client; never destroyed.
  static PermissionReporter& shared();

  // A reporter over `supportFolder` (tests). `clock` is the local clock that
  // stamps changes and times the back-off.
  PermissionReporter(std::filesystem::path supportFolder, APIClient& api, Clock& clock);
  PermissionReporter(const PermissionReporter&) = delete;
  PermissionReporter& operator=(const PermissionReporter&) = delete;

  // Records `granted` when it differs from what the server was last told and
  // is not already waiting (replacing a waiting change of the same
  // permission), then flushes. Without a change it returns at once, without
  // flushing.
  void observe(Permission permission, bool granted);
  // Posts the waiting changes, oldest first, until one fails. Returns at once
  // while another flush runs, during a back-off or without a session. Never
  // throws.
  void flush();
  // Logout: forgets what was reported and what waits, so the next user's
  // session reports every permission afresh. The back-off is kept.
  void reset();

 private:
  void persistLocked();

  const std::filesystem::path fileURL_;
  APIClient& api_;
  Clock& clock_;

  std::mutex mutex_;
  State state_;
  bool flushing_ = false;
  WallTime nextAttemptAt_ = WallTime::min();
  int failures_ = 0;
};

}  // namespace halvora
