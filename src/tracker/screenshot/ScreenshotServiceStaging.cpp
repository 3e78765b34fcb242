// The staging folder: listing, the image probe, the backlog cap, the
// rejection folder and the clean-up of crash leftovers.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "platform/fs/PrivateFolder.h"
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

// rename(2) that fails instead of replacing an existing target.
bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

std::vector<fs::path> ScreenshotService::stagedMetas() const {
  std::vector<fs::path> metas;
  std::error_code error;
  for (fs::directory_iterator it(pendingDir(), error), end; !error && it != end; it.increment(error))
    if (isMeta(it->path().filename().string())) metas.push_back(it->path());
  std::sort(metas.begin(), metas.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return metas;
}

fs::path ScreenshotService::imageURL(const fs::path& meta) const {
  std::string id = meta.filename().string();
  id.resize(id.size() - metaSuffix.size());
  const fs::path webp = pendingDir() / (id + ".webp");
  std::error_code ignored;
  if (fs::exists(webp, ignored)) return webp;
  const fs::path jpg = pendingDir() / (id + ".jpg");
  if (fs::exists(jpg, ignored)) return jpg;
  return webp;
}

void ScreenshotService::enforceBacklogCap() {
  const std::vector<fs::path> metas = stagedMetas();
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
                        moveWithoutReplacing(image, rejected / (reason + "-" + image.filename().string())) &&
                        moveWithoutReplacing(meta, rejected / (reason + "-" + meta.filename().string()));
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

}  // namespace halvora
