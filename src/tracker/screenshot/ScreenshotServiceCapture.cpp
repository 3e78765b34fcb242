// The capture cycle: idle gate, every display captured, scaled, blurred and
// encoded, each image staged with its metadata.
#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

#include "core/api/APIClient.h"
#include "core/clock/ServerClock.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/session/CurrentUserContext.h"
#include "platform/dispatch/Executor.h"
#include "platform/fs/AtomicFile.h"
#include "platform/imaging/BoxBlur.h"
#include "platform/imaging/JpegEncoder.h"
#include "platform/imaging/WebpEncoder.h"
#include "platform/random/Uuid.h"
#include "platform/time/TimeFormat.h"
#include "platform/x11/DisplayCapture.h"
#include "tracker/input/InputActivity.h"
#include "tracker/screenshot/PendingMeta.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {

namespace fs = std::filesystem;

namespace {

// No image is wider than this; narrower displays keep their size.
constexpr int maxImageWidth = 1920;

}  // namespace

void ScreenshotService::captureStageUpload() {
  const std::int64_t idle = deps_.input.filteredIdleSeconds();
  if (idle >= idleThresholdSeconds_.load()) {
    Log::info("Screenshot skipped — user idle for " + std::to_string(idle) + "s");
    return;
  }

  std::optional<std::int64_t> owner;
  std::uint64_t signIn = 0;
  std::uint64_t parksBefore = 0;
  {
    std::lock_guard lock(stagingLock_);
    owner = deps_.user.userId();
    signIn = deps_.user.signIns();
    parksBefore = parksRun_;
  }
  // A session the server gave no user id takes its shots too: they name
  // nobody, and only that session's passes send them.
  if (!owner && (signedOut(signIn) || !deps_.api.sessionToken())) {
    Log::info("Screenshot skipped — no user signed in");
    return;
  }

  const WallTime instant = deps_.serverClock.currentDate();
  const std::string takenAt = TimeFormat::wireText(instant);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();

  const std::vector<EncodedShot> shots = captureAllDisplaysJPEG();
  if (shots.empty()) return;

  int staged = 0;
  {
    std::lock_guard lock(stagingLock_);
    std::optional<fs::path> folder = pendingDir();
    // Its user signed out while it was taken, or an earlier user's parking
    // has still to run: it waits in its user's parked folder, as a parking
    // would have left it. A session without a user id has none: its
    // sign-out deletes its shots, and so this one is dropped.
    if (parksRun_ != parksBefore || parksPending_.load() > 0)
      folder = owner ? ownParkedDir(*owner, true) : std::nullopt;
    if (!folder) {
      Log::info("Screenshot dropped — its session signed out while it was taken");
      return;
    }
    for (const EncodedShot& shot : shots) {
      try {
        const std::string id = stage(shot, millis, takenAt, owner, *folder);
        ++staged;
        Log::info("Screenshot captured and staged — id=" + id + " takenAt=" + takenAt +
                  (*folder == pendingDir() ? "" : " (parked for its user)"));
      } catch (const std::exception& e) {
        Log::error(std::string("Screenshot stage failed: ") + e.what());
      }
    }
    if (staged == 0) Log::warn("Screenshot round produced NO images — nothing staged");
    enforceBacklogCap(*folder);
  }
  if (alertEnabled.load() && onScreenshotTaken) deps_.main.async(onScreenshotTaken);
  uploadPending(false);
}

std::vector<EncodedShot> ScreenshotService::captureAllDisplaysJPEG() {
  if (!deps_.capture.hasAccess()) {
    if (!requestedCapturePermission_) {
      requestedCapturePermission_ = true;
      deps_.capture.requestAccess();
    }
    if (!deps_.capture.hasAccess()) {
      Log::warn("Screenshot skipped — Screen Recording not granted yet");
      if (!permissionDeniedNotified_) {
        permissionDeniedNotified_ = true;
        if (onPermissionDenied) deps_.main.async(onPermissionDenied);
      }
      return {};
    }
  }

  std::vector<DisplayCapture::Area> displays;
  try {
    displays = deps_.capture.displays();
  } catch (const std::exception& e) {
    Log::error(std::string("Screenshot capture failed: ") + e.what());
    return {};
  }

  std::vector<EncodedShot> shots;
  for (const DisplayCapture::Area& display : displays) {
    RgbImage image;
    try {
      image = deps_.capture.captureFitted(display, maxImageWidth);
    } catch (const std::exception& e) {
      Log::error(std::string("Screenshot capture failed for a display: ") + e.what());
      continue;
    }
    const std::optional<RgbImage> blurred = applyPrivacyBlur(std::move(image), blurPercent.load());
    if (!blurred) {
      // The clear picture is what the blur exists to keep from the server.
      Log::error("Screenshot skipped — the privacy blur could not be made");
      return {};
    }
    if (auto shot = encode(*blurred)) shots.push_back(std::move(*shot));
  }
  return shots;
}

std::optional<RgbImage> ScreenshotService::applyPrivacyBlur(RgbImage image, int percent) {
  if (percent <= 0) return image;
  const double radius = std::min(percent, 100) * 0.25;
  try {
    BoxBlur::gaussian(image, radius);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return image;
}

std::optional<EncodedShot> ScreenshotService::encode(const RgbImage& image) const {
  static const WebpEncoder libwebp;
  const ImageEncoder& webp = deps_.webp ? *deps_.webp : libwebp;
  if (auto bytes = webp.encode(image, AppConfig::imageQuality))
    return EncodedShot{.data = std::move(*bytes), .ext = "webp", .mime = "image/webp"};
  if (auto bytes = JpegEncoder().encode(image, AppConfig::imageQuality)) {
    Log::warn("WebP encoder gave no image — screenshot fell back to JPEG");
    return EncodedShot{.data = std::move(*bytes), .ext = "jpg", .mime = "image/jpeg"};
  }
  return std::nullopt;
}

std::string ScreenshotService::stage(const EncodedShot& shot, std::int64_t instantMillis, const std::string& takenAt,
                                     std::optional<std::int64_t> owner, const fs::path& folder) {
  const std::string id = std::to_string(instantMillis) + "-" + Uuid::generate().substr(0, 8);
  const fs::path image = folder / (id + "." + shot.ext);
  const fs::path meta = folder / (id + ".meta.json");
  if (!AtomicFile::write(shot.data, image)) throw std::runtime_error("could not write " + image.filename().string());
  const PendingMeta record{
      .projectId = projectId_.load(), .taskId = taskId_.load(), .takenAt = takenAt, .ext = shot.ext, .userId = owner};
  if (!AtomicFile::write(record.encode(), meta)) {
    // An image without metadata is invisible to every reader of the folder
    // and would stay until logout.
    std::error_code ignored;
    fs::remove(image, ignored);
    throw std::runtime_error("could not write " + meta.filename().string());
  }
  return id;
}

}  // namespace halvora
