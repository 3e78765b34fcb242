// The staging folder: listing, the image probe, the backlog cap, the
// rejection folder, the clean-up of crash leftovers, and the parked folders
// that keep a signed-out user's shots until that user signs in again.
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/session/CurrentUserContext.h"
#include "platform/dispatch/Executor.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/Syscalls.h"
#include "tracker/screenshot/ScreenshotService.h"

namespace halvora {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view metaSuffix = ".meta.json";

bool isMeta(const std::string& name) { return name.ends_with(metaSuffix); }

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// A shot's file moved to `to`, on one file system: it is always whole at one
// of its two places. A shot id is unique, so a file already at the target is
// the same file.
bool moveFile(const fs::path& from, const fs::path& to) {
  return Syscalls::current().rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::vector<fs::path> ScreenshotService::metasIn(const fs::path& folder) {
  std::vector<fs::path> metas;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (isMeta(it->path().filename().string())) metas.push_back(it->path());
  std::sort(metas.begin(), metas.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return metas;
}

std::vector<fs::path> ScreenshotService::stagedMetas() const { return metasIn(pendingDir()); }

fs::path ScreenshotService::parkedDir(std::int64_t userId) const {
  return deps_.supportFolder / ("parked-screenshots-zelt-" + std::to_string(userId));
}

fs::path ScreenshotService::imageURL(const fs::path& meta) const {
  std::string id = meta.filename().string();
  id.resize(id.size() - metaSuffix.size());
  const fs::path webp = meta.parent_path() / (id + ".webp");
  std::error_code ignored;
  if (fs::exists(webp, ignored)) return webp;
  const fs::path jpg = meta.parent_path() / (id + ".jpg");
  if (fs::exists(jpg, ignored)) return jpg;
  return webp;
}

void ScreenshotService::enforceBacklogCap(const fs::path& folder) {
  const std::vector<fs::path> metas = metasIn(folder);
  const auto cap = static_cast<std::size_t>(AppConfig::screenshotBacklogMax);
  if (metas.size() <= cap) return;
  const std::size_t excess = metas.size() - cap;
  for (std::size_t i = 0; i < excess; ++i) {
    removeQuietly(imageURL(metas[i]));
    removeQuietly(metas[i]);
  }
  Log::warn("Screenshot backlog over cap — dropped " + std::to_string(excess) + " oldest staged shot(s)");
}

void ScreenshotService::archiveRejectedShot(const fs::path& image, const fs::path& meta, const std::string& reason) {
  const fs::path rejected = deps_.supportFolder / rejectedFolderName;
  const bool archived = PrivateFolder::create(rejected) &&
                        moveFile(image, rejected / (reason + "-" + image.filename().string())) &&
                        moveFile(meta, rejected / (reason + "-" + meta.filename().string()));
  if (archived) return;
  // A refused shot never stays staged: it would be sent again and again.
  removeQuietly(image);
  removeQuietly(meta);
}

void ScreenshotService::removeCrashLeftovers() {
  const WallTime now = deps_.clock.now();
  std::error_code error;
  for (fs::directory_iterator it(pendingDir(), error), end; !error && it != end; it.increment(error)) {
    const fs::path& file = it->path();
    const std::string name = file.filename().string();
    if (isMeta(name)) continue;
    // A write killed before its rename leaves ".<name>.tmp-<random>".
    const bool halfWritten = name.starts_with(".") && name.find(".tmp-") != std::string::npos;
    const std::string ext = file.extension().string();
    std::error_code probe;
    const bool orphanImage = (ext == ".webp" || ext == ".jpg") &&
                             !fs::exists(pendingDir() / (file.stem().string() + std::string(metaSuffix)), probe);
    if (probe || !(halfWritten || orphanImage)) continue;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) continue;
    const WallTime modified{std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec))};
    if (now - modified > std::chrono::minutes(1)) removeQuietly(file);
  }
}

void ScreenshotService::parkPending(std::optional<std::int64_t> userId) {
  // Until the parking has run, captures stage into their own user's parked
  // folder; the main thread takes no lock here.
  ++parksPending_;
  deps_.background.async(guarded([this, userId] {
    {
      // After the logout's forced pass, which may still be sending; no pass
      // starts while the files go.
      const TurnGate::Turn turn = uploads_.enter(TurnGate::Wait::behindEveryone);
      {
        // A capture staging now finishes first and its shots are listed
        // below; one that finishes later sees the parking happened.
        std::lock_guard lock(stagingLock_);
        ++parksRun_;
      }
      std::size_t parked = 0;
      std::size_t lost = 0;
      const std::vector<fs::path> metas = stagedMetas();
      if (userId && !metas.empty()) {
        const fs::path folder = parkedDir(*userId);
        const bool ready = PrivateFolder::create(folder);
        for (const fs::path& meta : metas) {
          const fs::path image = imageURL(meta);
          // The metadata first: from then on no reader of the staging folder
          // sees the shot.
          if (ready && moveFile(meta, folder / meta.filename()) && moveFile(image, folder / image.filename())) {
            ++parked;
          } else {
            // Left staged, it would go out under whoever signs in next.
            removeQuietly(folder / meta.filename());
            ++lost;
          }
        }
        DurableFile::syncFolder(folder);
        enforceBacklogCap(folder);
      }
      // What is left: every shot when no user is known (nobody could claim
      // them), images without metadata and temporary files.
      std::error_code error;
      for (fs::directory_iterator it(pendingDir(), error), end; !error && it != end; it.increment(error))
        removeQuietly(it->path());
      DurableFile::syncFolder(pendingDir());
      removeQuietly(idleWindowsURL());
      removeQuietly(baselineURL());
      if (parked > 0)
        Log::info("Parked " + std::to_string(parked) + " staged screenshot(s) for user " + std::to_string(*userId) +
                  " — sent after their next sign-in");
      if (lost > 0)
        Log::warn("Could not park " + std::to_string(lost) + " staged screenshot(s) for user " +
                  std::to_string(*userId) + " — deleted");
      Log::info("Cleared pending screenshots (logout)");
    }
    --parksPending_;
  }));
}

void ScreenshotService::unparkPending(std::optional<std::int64_t> userId) {
  if (!userId) return;
  deps_.background.async(guarded([this, userId = *userId] {
    // The background queue runs it behind any logout asked for before it;
    // a user who has signed out again meanwhile keeps them parked.
    if (deps_.user.userId() != userId) return;
    const fs::path folder = parkedDir(userId);
    const std::vector<fs::path> metas = metasIn(folder);
    if (metas.empty()) return;
    PrivateFolder::create(pendingDir());
    std::size_t restored = 0;
    for (const fs::path& meta : metas) {
      // The image first, as a capture stages it: a reader of the staging
      // folder never meets metadata whose image is still to come.
      const fs::path image = imageURL(meta);
      std::error_code ignored;
      const bool imageMoved = moveFile(image, pendingDir() / image.filename());
      if (!imageMoved && fs::exists(image, ignored)) continue;  // stays parked for the next sign-in
      if (!moveFile(meta, pendingDir() / meta.filename())) {
        if (imageMoved) moveFile(pendingDir() / image.filename(), image);
        continue;
      }
      ++restored;
    }
    DurableFile::syncFolder(pendingDir());
    DurableFile::syncFolder(folder);
    std::error_code ignored;
    fs::remove(folder, ignored);  // only once empty
    if (restored == 0) return;
    Log::info("Restored " + std::to_string(restored) + " parked screenshot(s) for user " + std::to_string(userId));
    enforceBacklogCap(pendingDir());
    uploadPending(true);
  }));
}

}  // namespace halvora
