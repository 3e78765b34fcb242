// The upload pass: the staged shots, oldest first, each delivered, archived,
// dropped or kept for a later pass.
#include <algorithm>
#include <cctype>
#include <exception>
#include <map>

#include "core/api/APIClient.h"
#include "core/api/APIError.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/log/Log.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/session/CurrentUserContext.h"
#include "platform/fs/AtomicFile.h"
#include "platform/text/AsciiCase.h"
#include "platform/time/TimeFormat.h"
#include "tracker/screenshot/PendingMeta.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Nothing at all at the name, not even a link: a clean-up ran meanwhile.
bool isMissing(const fs::path& file) {
  std::error_code ignored;
  return fs::symlink_status(file, ignored).type() == fs::file_type::not_found;
}

// Something that is no regular file (a FIFO, a folder, a link) where a
// staged file belongs: never opened, and it holds up no other shot.
void skipOddEntry(const fs::path& file) {
  Log::warn("Staged screenshot skipped: " + file.filename().string() + " is not a regular file");
}

// "screenshot_2025-03-04_09-15-02.webp" for takenAt "2025-03-04 09:15:02".
std::string uploadFileName(std::string takenAt, const std::string& ext) {
  std::replace(takenAt.begin(), takenAt.end(), ' ', '_');
  std::replace(takenAt.begin(), takenAt.end(), ':', '-');
  return "screenshot_" + takenAt + "." + ext;
}

// Refusals that are final for the shot; 401, 408 and 429 say nothing about it.
bool isPermanentRefusal(const APIError& error) {
  const int status = error.status();
  return error.kind() == APIError::Kind::http && status >= 400 && status <= 499 && status != 401 && status != 408 &&
         status != 429;
}

}  // namespace

void ScreenshotService::uploadPending(bool force) {
  if (deps_.skewMonitor.isAhead()) return;
  // The staged shots belong to a user who signed out; they are about to be
  // parked for that user, and nobody else may send them.
  if (parksPending_.load() > 0) return;
  // A pass that outlives a logout must not post this user's shots under the
  // next user's session. The user and sign-in it was asked for, not the
  // ones in when its turn comes.
  const std::optional<std::int64_t> userAtStart = deps_.user.userId();
  const std::uint64_t signInAtStart = deps_.user.signIns();
  // A session without a user id sends the shots that name nobody: it took
  // them, or the start's sorting found them its own. Before that sorting
  // they may be a signed-out session's; from its sign-out on they go.
  const auto sendsUnowned = [&] { return !userAtStart && sorted_.load() && !signedOut(signInAtStart); };
  // A forced pass comes before a logout or quit: returning at once would
  // leave the young shots the running pass holds back to be parked unsent.
  const TurnGate::Turn turn = uploads_.enter(force ? TurnGate::Wait::always : TurnGate::Wait::never);
  if (!turn) return;

  for (const fs::path& metaFile : stagedMetas()) {
    const fs::path imageFile = imageURL(metaFile);

    std::error_code failure;
    const std::optional<std::string> metaText = AtomicFile::read(metaFile, &failure);
    if (!metaText) {
      if (failure) return;  // unreadable for now: the shot is intact, try again later
      if (!isMissing(metaFile)) skipOddEntry(metaFile);
      continue;
    }
    const std::optional<PendingMeta> meta = PendingMeta::decode(*metaText);
    if (!meta) {
      archiveRejectedShot(imageFile, metaFile, "unreadable_meta");
      Log::warn("Staged screenshot metadata does not decode — archived with its image (" +
                metaFile.filename().string() + ")");
      continue;
    }
    // Another user's, left by a logout that a kill cut short, or one of an
    // older version not yet claimed: the sorting at the next start parks it.
    // One that names nobody and is not this session's waits for the sorting
    // or for its own sign-out's parking.
    if (meta->userId ? meta->userId != userAtStart : !sendsUnowned()) continue;

    std::optional<std::string> image = AtomicFile::read(imageFile, &failure);
    if (!image) {
      if (failure) return;
      if (isMissing(imageFile)) {
        // A restore cut short left the image parked: the start's sorting
        // brings it back.
        if (!meta->userId || !imageParked(*meta->userId, metaFile)) removeQuietly(metaFile);
      } else {
        skipOddEntry(imageFile);
      }
      continue;
    }
    if (image->empty()) {
      archiveRejectedShot(imageFile, metaFile, "empty_file");
      Log::warn("Staged screenshot is empty — archived (takenAt=" + meta->takenAt + ")");
      continue;
    }

    if (const std::optional<WallTime> t = TimeFormat::parseWireText(meta->takenAt)) {
      if (isInIdleWindow(*t)) {
        removeQuietly(imageFile);
        removeQuietly(metaFile);
        Log::info("Dropped staged screenshot inside an idle window (takenAt=" + meta->takenAt + ")");
        continue;
      }
      if (!force) {
        const double age = std::chrono::duration<double>(deps_.serverClock.currentDate() - *t).count();
        if (idleThresholdSeconds_.load() + 10 > age) continue;
      }
    }

    std::int64_t taskId = meta->taskId;
    if (taskId < 0) {
      const PlaceholderState state = deps_.tasks.state(taskId);
      if (state.kind() == PlaceholderState::Kind::pending) continue;
      if (state.kind() == PlaceholderState::Kind::orphan) {
        archiveRejectedShot(imageFile, metaFile, "task_unresolved");
        continue;
      }
      taskId = *state.realId();
    }

    if (deps_.user.userId() != userAtStart || deps_.user.signIns() != signInAtStart) return;
    if (!meta->userId && !sendsUnowned()) return;
    std::string ext = imageFile.extension().string().substr(1);
    const std::string lower = AsciiCase::lower(ext);
    const std::map<std::string, std::string> fields = {
        {"task_id", std::to_string(taskId)},
        {"project_id", std::to_string(meta->projectId)},
        {"screenshots_meta[0][taken_at]", meta->takenAt},
        {"screenshots_meta[0][project_id]", std::to_string(meta->projectId)},
        {"screenshots_meta[0][task_id]", std::to_string(taskId)},
    };
    try {
      deps_.api.postProtectedMultipart("tracks/screenshot", fields, "screenshots[]",
                                       uploadFileName(meta->takenAt, ext), std::move(*image),
                                       lower == "webp" ? "image/webp" : "image/jpeg");
    } catch (const APIError& error) {
      if (!isPermanentRefusal(error)) return;
      archiveRejectedShot(imageFile, metaFile, "http_" + std::to_string(error.status()));
      Log::warn("Staged screenshot permanently rejected (" + std::to_string(error.status()) + ") — archived");
      continue;
    } catch (const std::exception&) {
      return;  // no network, a time-out: the shot waits for the next pass
    }
    removeQuietly(imageFile);
    removeQuietly(metaFile);
  }
}

}  // namespace halvora
