// The staging folder: listing, the image probe, the backlog cap, the
// rejection folder, the clean-up of crash leftovers, and the parked folders
// that keep a signed-out user's shots until that user signs in again.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "core/api/APIClient.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/session/CurrentUserContext.h"
#include "platform/dispatch/Executor.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/Syscalls.h"
#include "tracker/screenshot/PendingMeta.h"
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

bool isPresent(const fs::path& file) {
  std::error_code ignored;
  return fs::exists(file, ignored);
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

std::optional<fs::path> ScreenshotService::ownParkedDir(std::int64_t userId, bool create) const {
  const fs::path folder = parkedDir(userId);
  if (create) PrivateFolder::create(folder);
  if (PrivateFolder::isOwn(folder)) return folder;
  return std::nullopt;
}

bool ScreenshotService::imageParked(std::int64_t owner, const fs::path& meta) const {
  return ownParkedDir(owner, false) && isPresent(imageURL(parkedDir(owner) / meta.filename()));
}

fs::path ScreenshotService::signOutMarkerURL() const { return deps_.supportFolder / "screenshot-signout-zelt.txt"; }

bool ScreenshotService::signedOut(std::uint64_t signIn) const {
  return signedOut_.load() == static_cast<std::int64_t>(signIn);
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

std::optional<std::int64_t> ScreenshotService::ownerOf(const fs::path& meta, std::optional<std::int64_t> claimant) {
  std::optional<PendingMeta> record = PendingMeta::decode(AtomicFile::read(meta).value_or(""));
  if (record && record->userId) return record->userId;
  // A shot of an older version: from now on it is the claimant's wherever
  // it goes. Unreadable metadata goes with the shot as the claimant's, and
  // the pass that meets it archives it unsent.
  if (record && claimant) {
    record->userId = claimant;
    if (!AtomicFile::write(record->encode(), meta)) return std::nullopt;
  }
  return claimant;
}

void ScreenshotService::parkOthers(std::optional<std::int64_t> keeper, std::optional<std::int64_t> claimant,
                                   bool keepUnowned, bool clearing) {
  struct Sorted {
    std::size_t parked = 0;
    std::size_t lost = 0;
  };
  std::map<std::int64_t, Sorted> sorted;
  std::size_t unowned = 0;
  std::size_t unclaimed = 0;
  for (const fs::path& meta : stagedMetas()) {
    const fs::path image = imageURL(meta);
    const std::optional<std::int64_t> owner = ownerOf(meta, claimant);
    if (!owner && keepUnowned) continue;
    if (!owner && claimant && !clearing) {
      // Its claim could not be recorded: naming nobody, it is sent by no
      // pass, and the next sorting claims it again.
      ++unclaimed;
      continue;
    }
    if (!owner) {
      // Nobody could claim it, and nobody else may send it.
      removeQuietly(image);
      removeQuietly(meta);
      ++unowned;
      continue;
    }
    const fs::path folder = parkedDir(*owner);
    if (owner == keeper) {
      // A restore cut short between the two files left the image parked.
      if (!isPresent(image) && imageParked(*owner, meta)) {
        const fs::path parkedImage = imageURL(folder / meta.filename());
        moveFile(parkedImage, pendingDir() / parkedImage.filename());
      }
      continue;
    }
    // The image first: until the metadata follows, the shot stays in the
    // staging folder for the sorting at the next start, whole at its two
    // places, and no pass runs meanwhile.
    Sorted& count = sorted[*owner];
    const bool ownFolder = ownParkedDir(*owner, true).has_value();
    if (ownFolder && (!isPresent(image) || moveFile(image, folder / image.filename())) &&
        moveFile(meta, folder / meta.filename())) {
      ++count.parked;
    } else if (!clearing) {
      // Back together in the staging folder, where no other user's pass
      // sends it and the next sorting moves it.
      if (ownFolder && !isPresent(image)) moveFile(folder / image.filename(), image);
      ++count.lost;
    } else {
      if (ownFolder) removeQuietly(folder / image.filename());
      removeQuietly(image);
      removeQuietly(meta);
      ++count.lost;
    }
  }
  for (const auto& [owner, count] : sorted) {
    if (const std::optional<fs::path> folder = ownParkedDir(owner, false)) {
      DurableFile::syncFolder(*folder);
      enforceBacklogCap(*folder);
    }
    if (count.parked > 0)
      Log::info("Parked " + std::to_string(count.parked) + " staged screenshot(s) for user " + std::to_string(owner) +
                " — sent after their next sign-in");
    if (count.lost > 0)
      Log::warn("Could not park " + std::to_string(count.lost) + " staged screenshot(s) for user " +
                std::to_string(owner) + (clearing ? " — deleted" : " — kept staged until the next start"));
  }
  if (unowned > 0) Log::info("Deleted " + std::to_string(unowned) + " staged screenshot(s) that no user could claim");
  if (unclaimed > 0)
    Log::warn("Could not claim " + std::to_string(unclaimed) + " staged screenshot(s) of an older version for user " +
              std::to_string(*claimant) + " — kept staged until the next start");
  DurableFile::syncFolder(pendingDir());
}

void ScreenshotService::parkPending(std::optional<std::int64_t> userId) {
  // Until the parking has run, captures stage into their own user's parked
  // folder; the main thread takes no lock here.
  signedOut_ = static_cast<std::int64_t>(deps_.user.signIns());
  ++parksPending_;
  // Written before the session is dropped from the store: should a kill
  // stop the parking, the next start deletes the shots that name nobody
  // instead of giving them to whoever it finds signed in then. A kill keeps
  // what was written without a sync, and the main thread never waits on one.
  if (!userId && !AtomicFile::write("", signOutMarkerURL()))
    Log::warn("Could not note the sign-out for the screenshots of a session without a user id");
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
      parkOthers(std::nullopt, userId, false, true);
      // What is left: images without metadata and temporary files.
      std::error_code error;
      for (fs::directory_iterator it(pendingDir(), error), end; !error && it != end; it.increment(error))
        removeQuietly(it->path());
      DurableFile::syncFolder(pendingDir());
      removeQuietly(idleWindowsURL());
      removeQuietly(baselineURL());
      // Nothing that names nobody is left staged: it went to its claimant
      // or was deleted. A later parking queued meanwhile has nothing of its
      // session's here, since captures park or drop their shots until then.
      removeQuietly(signOutMarkerURL());
      Log::info("Cleared pending screenshots (logout)");
    }
    --parksPending_;
  }));
}

void ScreenshotService::sortStaged(std::optional<std::int64_t> userId) {
  const bool beforeAnySignIn = deps_.user.signIns() == 0;
  deps_.background.async(guarded([this, userId, beforeAnySignIn] {
    const TurnGate::Turn turn = uploads_.enter(TurnGate::Wait::behindEveryone);
    // A session restored without a user id, and nobody signed in here
    // since: what names nobody is its own, or an older version's. (The
    // session is read here, off the caller's thread.)
    const bool restoredWithoutId = !userId && beforeAnySignIn && deps_.user.signIns() == 0 &&
                                   !deps_.user.userId() && deps_.api.sessionToken().has_value();
    // A sign-out of a session without a user id was cut short: what names
    // nobody is that session's, and goes with it.
    const bool signOutCut = isPresent(signOutMarkerURL());
    // The user in now: one who signed out meanwhile has had theirs parked
    // by the logout queued behind this.
    parkOthers(deps_.user.userId(), signOutCut ? std::nullopt : userId, restoredWithoutId && !signOutCut, false);
    if (signOutCut) removeQuietly(signOutMarkerURL());
    sorted_ = true;
  }));
}

void ScreenshotService::unparkPending(std::optional<std::int64_t> userId) {
  if (!userId) return;
  deps_.background.async(guarded([this, userId = *userId] {
    std::size_t restored = 0;
    {
      // No pass meets a shot between its two moves.
      const TurnGate::Turn turn = uploads_.enter(TurnGate::Wait::behindEveryone);
      // The background queue runs it behind any logout asked for before it;
      // a user who has signed out again meanwhile keeps them parked.
      if (deps_.user.userId() != userId) return;
      const std::optional<fs::path> own = ownParkedDir(userId, false);
      if (!own) return;
      const fs::path& folder = *own;
      const std::vector<fs::path> metas = metasIn(folder);
      if (metas.empty()) return;
      PrivateFolder::create(pendingDir());
      for (const fs::path& meta : metas) {
        // The metadata first: an interrupted restore leaves it staged with
        // its image still parked, which the next start's sorting completes;
        // an image staged alone would look like a crash leftover.
        const fs::path image = imageURL(meta);
        if (ownerOf(meta, userId) != userId || !moveFile(meta, pendingDir() / meta.filename()))
          continue;  // stays parked for the next sign-in
        if (isPresent(image) && !moveFile(image, pendingDir() / image.filename())) {
          moveFile(pendingDir() / meta.filename(), meta);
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
    }
    uploadPending(true);
  }));
}

}  // namespace halvora
