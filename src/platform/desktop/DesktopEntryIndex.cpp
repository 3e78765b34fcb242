#include "platform/desktop/DesktopEntryIndex.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/DesktopFile.h"
#include "platform/desktop/DesktopLocale.h"
#include "platform/fs/XdgPaths.h"
#include "platform/text/AsciiCase.h"

namespace halvora {
namespace {

// applications/ holds a level or two of vendor folders at most.
constexpr int maxDepth = 4;

}  // namespace

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> dataFolders,
                                     std::vector<std::string> localeKeys)
    : dataFolders_(std::move(dataFolders)), localeKeys_(std::move(localeKeys)) {}

DesktopEntryIndex::~DesktopEntryIndex() = default;

std::unique_ptr<DesktopEntryIndex> DesktopEntryIndex::forUser() {
  return std::make_unique<DesktopEntryIndex>(XdgPaths::dataFolders(),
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
    const std::optional<std::string> text = DesktopFile::read(file);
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
