#include "platform/desktop/DefaultApplication.h"

#include <cstdlib>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/desktop/DesktopEntry.h"
#include "platform/desktop/DesktopFile.h"
#include "platform/fs/XdgPaths.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf8.h"

namespace halvora::DefaultApplication {
namespace {

// The non-empty items of a list such as "a:b" or "a;b;".
std::vector<std::string> items(std::string_view list, char separator) {
  std::vector<std::string> found;
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t end = std::min(list.find(separator, from), list.size());
    if (const std::string_view item = Utf8::trimWhitespace(list.substr(from, end - from)); !item.empty())
      found.emplace_back(item);
    from = end + 1;
  }
  return found;
}

// The ids a group of a list file's text gives the type.
std::vector<std::string> idsIn(std::string_view text, std::string_view group, std::string_view mimeType) {
  const std::optional<DesktopFile::Keys> keys = DesktopFile::group(text, group);
  if (!keys) return {};
  const auto found = keys->find(mimeType);
  return found == keys->end() ? std::vector<std::string>{} : items(found->second, ';');
}

// The first entry of the id in the data folders' order, unless that one is
// hidden: a user's copy marked Hidden=true deletes the application for that
// user, whatever the system folders still hold.
std::optional<std::filesystem::path> installedEntry(std::string_view id) {
  if (!id.ends_with(".desktop") || id.find('/') != std::string_view::npos) return std::nullopt;
  std::string vendored(id);
  if (const std::size_t dash = vendored.find('-'); dash != std::string::npos) vendored[dash] = '/';
  for (const std::filesystem::path& folder : XdgPaths::dataFolders()) {
    for (const std::filesystem::path& file : {folder / "applications" / id, folder / "applications" / vendored}) {
      std::error_code error;
      if (!std::filesystem::is_regular_file(file, error)) continue;
      const std::optional<DesktopEntry> entry = DesktopEntry::parse(DesktopFile::read(file).value_or(""), {});
      if (entry && entry->hidden) return std::nullopt;
      return file;
    }
  }
  return std::nullopt;
}

// The entry of the first of `ids` that is installed and not removed.
std::optional<std::filesystem::path> firstInstalled(const std::vector<std::string>& ids,
                                                    const std::set<std::string>& removed) {
  for (const std::string& id : ids) {
    if (removed.contains(id)) continue;
    if (std::optional<std::filesystem::path> entry = installedEntry(id)) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> entryFile(std::string_view mimeType) {
  std::vector<std::filesystem::path> listFolders = XdgPaths::configFolders();
  for (const std::filesystem::path& folder : XdgPaths::dataFolders()) listFolders.push_back(folder / "applications");
  std::vector<std::string> listNames;
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  for (const std::string& desktop : items(desktops ? desktops : "", ':'))
    listNames.push_back(AsciiCase::lower(desktop) + "-mimeapps.list");
  const std::string shared = "mimeapps.list";
  listNames.push_back(shared);

  std::set<std::string> removed;
  std::vector<std::string> associated;
  for (const std::filesystem::path& folder : listFolders) {
    for (const std::string& name : listNames) {
      const std::string text = DesktopFile::read(folder / name).value_or("");
      if (auto entry = firstInstalled(idsIn(text, "Default Applications", mimeType), removed)) return entry;
      // Associations are the shared lists' alone.
      if (name != shared) continue;
      for (std::string& id : idsIn(text, "Added Associations", mimeType))
        if (!removed.contains(id)) associated.push_back(std::move(id));
      for (std::string& id : idsIn(text, "Removed Associations", mimeType)) removed.insert(std::move(id));
    }
  }
  // Already without those removed before them; a removal further on does
  // not reach back.
  if (auto entry = firstInstalled(associated, {})) return entry;
  for (const std::filesystem::path& folder : XdgPaths::dataFolders()) {
    const std::filesystem::path applications = folder / "applications";
    for (const auto& [file, group] : {std::pair{"defaults.list", "Default Applications"},
                                      std::pair{"mimeinfo.cache", "MIME Cache"}}) {
      const std::string text = DesktopFile::read(applications / file).value_or("");
      if (auto entry = firstInstalled(idsIn(text, group, mimeType), removed)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace halvora::DefaultApplication
