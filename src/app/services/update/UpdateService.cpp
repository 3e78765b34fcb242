#include "app/services/update/UpdateService.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "app/services/update/InstallBundle.h"
#include "platform/archive/ArchiveExtractor.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "platform/crypto/Crypto.h"
#include "platform/dispatch/Completion.h"
#include "platform/dispatch/WorkerCall.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/XdgPaths.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/process/ChildProcess.h"
#include "platform/text/AsciiCase.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kWorkFolderPrefix = "HalvoraUpdate-";
constexpr std::string_view kDefaultArchiveName = "Halvora-update.zip";
// The names the work folder uses for itself; an archive never takes them.
constexpr std::string_view kWorkFileNames[] = {"apply-update.sh", "apply-update.log", "extracted"};
// A download without a size in the manifest stops here.
constexpr std::int64_t kMaxArchiveBytes = std::int64_t{2} * 1024 * 1024 * 1024;
// The whole transfer's bound; stalls are what end a dead download.
constexpr auto kDownloadLimit = std::chrono::hours(6);

std::string_view trimmed(std::string_view text, std::string_view blanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string withoutTrailingSlash(std::string text) {
  if (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The URL's scheme in lower case, when the text has the form
// "scheme://something".
std::optional<std::string> schemeOf(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == 0 || separator == std::string_view::npos || separator + 3 >= url.size()) return std::nullopt;
  const std::string_view scheme = url.substr(0, separator);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return AsciiCase::lower(scheme);
}

// Whether `url` may be fetched: silently no when it does not parse, no with
// a log line when its scheme is not https.
bool fetchable(const std::string& url, std::string_view what) {
  const std::optional<std::string> scheme = schemeOf(url);
  if (!scheme) return false;
  if (*scheme == "https") return true;
  Log::error("Update: refusing the " + std::string(what) + " " + url + ": only https is accepted");
  return false;
}

struct Version {
  std::vector<std::int64_t> numbers;
  std::optional<std::string> suffix;
};

// A piece of the version's core as a decimal integer; anything else is 0.
std::int64_t versionNumber(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, failure] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (failure != std::errc() || end != piece.data() + piece.size() || piece.empty() || piece.front() == '-') return 0;
  return value;
}

Version parseVersion(std::string_view text) {
  text = trimmed(text, kBlanks);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  Version version;
  std::string_view core = text;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    version.suffix = std::string(text.substr(dash + 1));
  }
  for (std::size_t start = 0; start <= core.size();) {
    auto end = core.find('.', start);
    if (end == std::string_view::npos) end = core.size();
    if (end > start) version.numbers.push_back(versionNumber(core.substr(start, end - start)));
    start = end + 1;
  }
  if (version.numbers.empty()) version.numbers.push_back(0);
  return version;
}

std::string downloadFailedText(const std::string& version) {
  return "Could not download update " + version + " \u2014 will retry at the next check.";
}

std::string sizeFailedText(const std::string& version) {
  return "Update " + version + " failed size verification \u2014 will retry at the next check.";
}

// A fresh private folder for this attempt below <cacheHome>/Halvora, after
// removing the folders earlier attempts left. The parent must be a real
// folder of ours: a link or someone else's folder could steer the unpacking.
std::optional<fs::path> makeWorkFolder(const fs::path& cacheHome) {
  const fs::path parent = cacheHome / "Halvora";
  if (!PrivateFolder::create(parent)) return std::nullopt;
  struct stat info {};
  if (::lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    Log::error("Update: " + parent.string() + " is not a folder of this user");
    return std::nullopt;
  }
  std::error_code failure;
  for (fs::directory_iterator entries(parent, failure), end; !failure && entries != end; entries.increment(failure)) {
    if (entries->path().filename().string().starts_with(kWorkFolderPrefix)) {
      std::error_code ignored;
      fs::remove_all(entries->path(), ignored);
    }
  }
  std::string pattern = (parent / (std::string(kWorkFolderPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return fs::path(pattern);
}

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The manifest, or nothing for any failure: a check that finds no usable
// manifest ends silently.
std::optional<UpdateManifest> fetchManifest(HttpClient& http, const std::string& url,
                                            const std::optional<std::string>& caFile) {
  try {
    const HttpResponse response = http.send({.url = url, .extraCaFile = caFile});
    if (response.status != 200) return std::nullopt;
    return UpdateManifest::decode(response.body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

enum class DownloadOutcome { complete, failed, oversize };

// Streams the archive into `file` (made new, 0600). More bytes than the
// manifest's size end the transfer at once.
DownloadOutcome download(HttpClient& http, const std::string& url, const std::optional<std::string>& caFile, Millis stall,
                         const fs::path& file, std::optional<std::int64_t> size) {
  HttpRequest request{.url = url, .timeout = kDownloadLimit, .extraCaFile = caFile, .stallTimeout = stall};
  const Descriptor out{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (out.fd < 0) return DownloadOutcome::failed;
  const std::int64_t limit = size.value_or(kMaxArchiveBytes);
  std::int64_t received = 0;
  bool oversize = false;
  request.bodySink = [&](std::string_view piece) {
    received += static_cast<std::int64_t>(piece.size());
    if (received > limit) {
      oversize = size.has_value();
      return false;
    }
    while (!piece.empty()) {
      const ssize_t written = ::write(out.fd, piece.data(), piece.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      piece.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  };
  try {
    http.send(request);
  } catch (const std::exception&) {
    return oversize ? DownloadOutcome::oversize : DownloadOutcome::failed;
  }
  return DownloadOutcome::complete;
}

// The file's size, or -1 when it cannot be read.
std::int64_t fileSize(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// The file's SHA-256 in lower-case hexadecimal; empty when it cannot be read.
std::string fileDigest(const fs::path& file) {
  const Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  struct stat info {};
  if (in.fd < 0 || ::fstat(in.fd, &info) != 0) return {};
  const auto length = static_cast<std::size_t>(info.st_size);
  if (length == 0) return Crypto::hexEncode(Crypto::sha256({}));
  void* bytes = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, in.fd, 0);
  if (bytes == MAP_FAILED) return {};
  const std::string digest = Crypto::hexEncode(Crypto::sha256({static_cast<const char*>(bytes), length}));
  ::munmap(bytes, length);
  return digest;
}

// What an archive of `archiveBytes` (the size the manifest states, when it
// does) may unpack to: an application bundle compresses to no less than an
// eighth of itself, a small archive still gets room, and none passes the
// extractor's ceiling.
ArchiveExtractor::Limits unpackLimits(std::int64_t archiveBytes) {
  constexpr std::uint64_t kExpansion = 8;
  constexpr std::uint64_t kLeast = std::uint64_t{64} * 1024 * 1024;
  ArchiveExtractor::Limits limits;
  const auto expanded = static_cast<std::uint64_t>(std::max<std::int64_t>(archiveBytes, 0)) * kExpansion;
  limits.bytes = std::clamp(expanded, kLeast, limits.bytes);
  return limits;
}

struct Verified {
  std::optional<std::string> failure{};  // the text for the user
  std::optional<fs::path> bundle{};      // the unpacked bundle
};

// Everything between the download and the installing text: the size, the
// digest, the unpacking and the bundle in it.
Verified verifyAndUnpack(const fs::path& archive, const fs::path& workFolder, const UpdateManifest& manifest) {
  const std::string& version = manifest.version;
  if (manifest.size && fileSize(archive) != *manifest.size) {
    return {.failure = sizeFailedText(version)};
  }
  const std::string digest = fileDigest(archive);
  if (!manifest.sha256 || manifest.sha256->empty() || digest.empty() || digest != AsciiCase::lower(*manifest.sha256)) {
    return {.failure = "Update " + version + " failed checksum verification \u2014 will retry at the next check."};
  }
  const fs::path extracted = workFolder / "extracted";
  const ArchiveExtractor::Result unpacked = ArchiveExtractor::extract(archive, extracted, unpackLimits(fileSize(archive)));
  if (!unpacked.ok) {
    Log::error("Update: the archive of " + version + " was refused: " + unpacked.error);
    return {};
  }
  std::optional<fs::path> bundle = InstallBundle::findIn(extracted);
  if (!bundle) {
    Log::error("Update: the archive of " + version + " holds no application bundle");
    return {};
  }
  if (const std::optional<std::string> problem = InstallBundle::whyNotInstallable(*bundle, version)) {
    Log::error("Update: the archive of " + version + " was refused: " + *problem);
    return {};
  }
  return {.bundle = std::move(bundle)};
}

// Clears the busy flag however the attempt ends.
class BusyReset {
 public:
  explicit BusyReset(std::atomic<bool>& busy) : busy_(busy) {}
  BusyReset(const BusyReset&) = delete;
  BusyReset& operator=(const BusyReset&) = delete;
  ~BusyReset() { busy_.store(false); }

 private:
  std::atomic<bool>& busy_;
};

Task<void> sleepFor(Executor& executor, Millis delay) {
  auto done = std::make_shared<Completion<void>>();
  executor.asyncAfter(delay, [done] { done->resolve(); });
  co_await *done;
}

}  // namespace

UpdateService::Dependencies UpdateService::defaults(Executor& main, std::function<void()> requestQuit) {
  std::error_code ignored;
  return {.http = CurlHttpClient::shared(),
          .main = main,
          .requestQuit = std::move(requestQuit),
          .builtInFeed = AppConfig::updateFeedURL(),
          .executable = fs::read_symlink("/proc/self/exe", ignored),
          .cacheHome = XdgPaths::cacheHome(),
          .startInstaller = [](const std::vector<std::string>& argv, int handOver) {
            return ChildProcess::startDetached(argv, handOver);
          }};
}

UpdateService::UpdateService(Dependencies dependencies) : deps_(std::move(dependencies)) {}

std::optional<std::string> UpdateService::resolveFeedURL() const {
  const char* variable = std::getenv("QRN_UPDATE_FEED_URL");
  if (variable && *variable) return withoutTrailingSlash(std::string(trimmed(variable, kBlanks)));
  if (!deps_.builtInFeed) return std::nullopt;
  return withoutTrailingSlash(*deps_.builtInFeed);
}

std::string UpdateService::currentVersion() const {
  if (const std::optional<fs::path> root = InstallBundle::installedRoot(deps_.executable)) {
    if (std::optional<std::string> version = InstallBundle::markerVersion(*root)) return *version;
  }
  return AppConfig::appVersion();
}

int UpdateService::compareVersions(std::string_view a, std::string_view b) {
  const Version left = parseVersion(a);
  const Version right = parseVersion(b);
  const std::size_t length = std::max(left.numbers.size(), right.numbers.size());
  for (std::size_t index = 0; index < length; ++index) {
    const std::int64_t x = index < left.numbers.size() ? left.numbers[index] : 0;
    const std::int64_t y = index < right.numbers.size() ? right.numbers[index] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  if (left.suffix.has_value() != right.suffix.has_value()) return left.suffix ? -1 : 1;
  if (!left.suffix || *left.suffix == *right.suffix) return 0;
  return *left.suffix > *right.suffix ? 1 : -1;
}

std::string UpdateService::archiveFileName(const std::optional<std::string>& path) {
  if (!path) return std::string(kDefaultArchiveName);
  const auto slash = path->find_last_of('/');
  const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
  const bool reserved = std::find(std::begin(kWorkFileNames), std::end(kWorkFileNames), name) != std::end(kWorkFileNames);
  if (name.empty() || name == "." || name == ".." || reserved) return std::string(kDefaultArchiveName);
  return name;
}

Task<void> UpdateService::checkNow() {
  if (busy_.load()) co_return;
  const std::optional<std::string> feed = resolveFeedURL();
  if (!feed) co_return;
  const std::string manifestUrl = *feed + "/latest.json";
  if (!fetchable(manifestUrl, "feed")) co_return;
  // Each task is made in a statement of its own: GCC 12 destroys
  // temporaries of a co_await expression twice.
  Task<std::optional<UpdateManifest>> fetch = onWorker([&http = deps_.http, manifestUrl, caFile = deps_.extraCaFile] {
    return fetchManifest(http, manifestUrl, caFile);
  });
  const std::optional<UpdateManifest> manifest = co_await std::move(fetch);
  if (!manifest || manifest->version.empty()) co_return;
  if (compareVersions(manifest->version, currentVersion()) <= 0) co_return;
  if (!InstallBundle::installedRoot(deps_.executable)) {
    // A build folder or a system path is no installation to replace.
    Log::error("Update: version " + manifest->version + " is available, but " + deps_.executable.string() +
               " is not an installed bundle; it cannot update itself");
    co_return;
  }
  Task<void> install = downloadAndInstall(*feed, *manifest);
  co_await std::move(install);
}

Task<void> UpdateService::downloadAndInstall(std::string feed, UpdateManifest manifest) {
  if (busy_.exchange(true)) co_return;
  const BusyReset reset(busy_);
  const std::string archiveUrl =
      manifest.url && !manifest.url->empty() ? *manifest.url : feed + "/" + manifest.path.value_or("");
  if (!fetchable(archiveUrl, "archive URL")) co_return;

  Task<std::optional<fs::path>> prepare = onWorker([cacheHome = deps_.cacheHome] { return makeWorkFolder(cacheHome); });
  const std::optional<fs::path> workFolder = co_await std::move(prepare);
  if (!workFolder) {
    reportError(downloadFailedText(manifest.version));
    co_return;
  }
  const fs::path archive = *workFolder / archiveFileName(manifest.path);
  Task<DownloadOutcome> transfer =
      onWorker([&http = deps_.http, archiveUrl, caFile = deps_.extraCaFile, stall = deps_.stallLimit, archive,
                size = manifest.size] { return download(http, archiveUrl, caFile, stall, archive, size); });
  const DownloadOutcome outcome = co_await std::move(transfer);
  if (outcome != DownloadOutcome::complete) {
    reportError(outcome == DownloadOutcome::oversize ? sizeFailedText(manifest.version)
                                                     : downloadFailedText(manifest.version));
    co_return;
  }
  Task<Verified> verify = onWorker([archive, folder = *workFolder, manifest] {
    return verifyAndUnpack(archive, folder, manifest);
  });
  const Verified verified = co_await std::move(verify);
  if (verified.failure) {
    reportError(*verified.failure);
    co_return;
  }
  if (!verified.bundle) co_return;

  std::string text = "Installing version " + manifest.version + " and restarting\u2026";
  const std::string notes(trimmed(manifest.notes.value_or(""), " \t\r\n"));
  if (!notes.empty()) text += "\n" + notes;
  if (onInstalling) onInstalling(text);
  Task<void> pause = sleepFor(deps_.main, deps_.installDelay);
  co_await std::move(pause);
  installAndRelaunch(*verified.bundle, *workFolder);
}

void UpdateService::installAndRelaunch(const fs::path& bundle, const fs::path& workFolder) {
  const std::optional<fs::path> root = InstallBundle::installedRoot(deps_.executable);
  if (!root) return;
  // The installer waits on this descriptor, not on a process id that could
  // be reused by the time it looks.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (pidfd < 0) {
    Log::error(std::string("Update launch helper failed: pidfd_open: ") + std::strerror(errno));
    return;
  }
  const std::vector<std::string> argv = {(*root / InstallBundle::installerProgram).string(),
                                         std::to_string(ChildProcess::kHandOverDescriptor),
                                         std::to_string(deps_.installerWaitLimit.count()),
                                         root->string(),
                                         bundle.string(),
                                         (workFolder / "apply-update.log").string()};
  const bool started = deps_.startInstaller(argv, pidfd);
  ::close(pidfd);
  if (!started) {
    Log::error("Update launch helper failed: could not start " + argv.front());
    return;
  }
  deps_.main.async(deps_.requestQuit);
}

void UpdateService::reportError(const std::string& text) {
  Log::error("Update: " + text);
  deps_.main.async([this, text] {
    if (onError) onError(text);
  });
}

}  // namespace halvora
