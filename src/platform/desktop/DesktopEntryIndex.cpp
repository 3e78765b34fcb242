#include "platform/desktop/DesktopEntryIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/DesktopLocale.h"
#include "platform/fs/Syscalls.h"
#include "platform/fs/XdgPaths.h"
#include "platform/text/AsciiCase.h"

namespace halvora {

namespace {

// Entries are a few KiB, a widely translated one some tens; anything much
// larger is not an entry worth the memory.
constexpr off_t maxEntryBytes = 1 << 20;
// applications/ holds a level or two of vendor folders at most.
constexpr int maxDepth = 4;

// The start of an entry file, up to its size when opened and at most
// maxEntryBytes. The file may have become something else since the folder
// was listed: opening does not wait for a FIFO's writer, and only a regular
// file is read, so nothing there can hold the front-window poll. A link is
// followed, as exported entries of sandboxed applications are links.
std::optional<std::string> readEntry(const std::filesystem::path& file) {
  const Syscalls& calls = Syscalls::current();
  const int fd = calls.open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string buffer(static_cast<std::size_t>(std::clamp<off_t>(info.st_size, 0, maxEntryBytes)), '\0');
    std::size_t length = 0;
    ssize_t got = 1;
    while (length < buffer.size() && got > 0) {
      got = ::read(fd, buffer.data() + length, buffer.size() - length);
      if (got > 0) length += static_cast<std::size_t>(got);
      else if (got < 0 && errno == EINTR) got = 1;
    }
    // A file that shrank since ends early; one that grew is cut at its size.
    if (got >= 0) {
      buffer.resize(length);
      text = std::move(buffer);
    }
  }
  calls.close(fd);
  return text;
}

std::vector<std::filesystem::path> dataDirs() {
  std::vector<std::filesystem::path> folders;
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view list = value && *value ? value : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view folder = list.substr(0, colon);
    if (folder.starts_with('/')) folders.emplace_back(folder);  // relative entries are ignored
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
  }
  return folders;
}

}  // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> dataFolders,
                                     std::vector<std::string> localeKeys)
    : dataFolders_(std::move(dataFolders)), localeKeys_(std::move(localeKeys)) {}

DesktopEntryIndex::~DesktopEntryIndex() = default;

std::unique_ptr<DesktopEntryIndex> DesktopEntryIndex::forUser() {
  std::vector<std::filesystem::path> folders{XdgPaths::dataHome()};
  for (std::filesystem::path& folder : dataDirs())
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  return std::make_unique<DesktopEntryIndex>(std::move(folders),
                                             DesktopLocale::keysFor(DesktopLocale::messagesLocale()));
}

std::optional<DesktopEntryIndex::Application> DesktopEntryIndex::find(std::string_view windowClass,
                                                                      std::string_view instance) {
  if (!watch_ || watch_->changed()) rescan();
  const std::string names[] = {AsciiCase::lower(windowClass), AsciiCase::lower(instance)};
  for (const auto* table : {&idByWmClass_, &idByLowerId_}) {
    for (const std::string& name : names) {
      if (name.empty()) continue;
      if (const auto found = table->find(name); found != table->end()) return byId_.at(found->second);
    }
  }
  return std::nullopt;
}

void DesktopEntryIndex::rescan() {
  // Watches first, so a change made during the reading is seen next time.
  watch_ = std::make_unique<FolderWatch>();
  byId_.clear();
  idByWmClass_.clear();
  idByLowerId_.clear();
  for (const std::filesystem::path& folder : dataFolders_) {
    const std::filesystem::path applications = folder / "applications";
    std::error_code error;
    if (std::filesystem::is_directory(applications, error))
      scanFolder(applications);
    else
      watch_->watchChild(folder, "applications");
  }
}

void DesktopEntryIndex::scanFolder(const std::filesystem::path& applications) {
  watch_->watch(applications);
  // (id, file) in id order, so that which of two entries naming the same
  // class wins does not depend on the order the folder lists them in.
  std::vector<std::pair<std::string, std::filesystem::path>> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           applications, std::filesystem::directory_options::skip_permission_denied, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::filesystem::directory_entry& entry = *it;
    std::error_code kindError;
    if (entry.is_directory(kindError)) {
      if (it.depth() + 1 >= maxDepth) it.disable_recursion_pending();
      else watch_->watch(entry.path());
      continue;
    }
    const std::string relative = entry.path().lexically_relative(applications).string();
    if (!relative.ends_with(".desktop") || !entry.is_regular_file(kindError)) continue;
    std::string id = relative.substr(0, relative.size() - std::string_view(".desktop").size());
    std::replace(id.begin(), id.end(), '/', '-');
    files.emplace_back(std::move(id), entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& [id, file] : files) {
    if (byId_.contains(id)) continue;  // masked by an earlier folder
    const std::optional<std::string> text = readEntry(file);
    if (!text) continue;
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(*text, localeKeys_);
    if (!entry) continue;  // not an application entry: it masks nothing either
    if (entry->hidden) {
      byId_.emplace(id, std::nullopt);
      continue;
    }
    byId_.emplace(id, Application{id, entry->name});
    if (entry->startupWMClass) idByWmClass_.emplace(AsciiCase::lower(*entry->startupWMClass), id);
    idByLowerId_.emplace(AsciiCase::lower(id), id);
  }
}

}  // namespace halvora
