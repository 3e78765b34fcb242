#include "platform/fs/UserDefaults.h"

#include "platform/fs/AtomicFile.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/TemporarySibling.h"
#include "platform/fs/XdgPaths.h"
#include "platform/json/JsonFields.h"

namespace halvora {
namespace {

using nlohmann::json;

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaults& UserDefaults::standard() {
  static UserDefaults* instance = [] {
    // Created once, before its first write.
    return new UserDefaults(configFolderAtStart() / "user-defaults.json");
  }();
  return *instance;
}

std::filesystem::path UserDefaults::configFolderAtStart() {
  std::filesystem::path folder = XdgPaths::configHome() / "Halvora";
  PrivateFolder::tighten(folder);
  TemporarySibling::removeLeftovers(folder);
  return folder;
}

std::optional<json> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(mutex_);
  reloadIfChanged();
  if (auto stored = values_.find(key); stored != values_.end()) return *stored;
  if (auto fallback = defaults_.find(key); fallback != defaults_.end()) return *fallback;
  return std::nullopt;
}

bool UserDefaults::boolValue(const std::string& key) const {
  std::optional<json> value = object(key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) return value->get<double>() != 0;
  return false;
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
  std::optional<json> value = object(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> UserDefaults::numberValue(const std::string& key) const {
  std::optional<json> value = object(key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

void UserDefaults::set(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  // Reload first so keys another process wrote meanwhile are kept.
  reloadIfChanged();
  values_[key] = std::move(value);
  save();
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  reloadIfChanged();
  if (values_.erase(key) > 0) save();
}

void UserDefaults::registerDefaults(const json& defaults) {
  if (!defaults.is_object()) return;
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : defaults.items()) defaults_[key] = value;
}

void UserDefaults::reloadIfChanged() const {
  // One stat per read keeps reads cheap while still seeing other writers.
  std::optional<FileStamp> current = stampOf(file_);
  // An unchanged absent file keeps what this process set but could not write.
  if (loaded_ && current == loadedStamp_) return;

  loaded_ = true;
  loadedStamp_ = current;
  values_ = json::object();
  if (!current) return;
  std::optional<std::string> text = AtomicFile::read(file_);
  if (!text) return;
  try {
    json parsed = JsonFields::parse(*text);
    if (parsed.is_object()) values_ = std::move(parsed);
  } catch (const JsonError&) {
    // Undecodable reads as empty, like a missing file.
  }
}

void UserDefaults::save() const {
  // Invalid UTF-8 in a string is replaced rather than failing the whole file.
  std::string text = values_.dump(2, ' ', false, json::error_handler_t::replace);
  if (AtomicFile::write(text, file_, 0600)) loadedStamp_ = stampOf(file_);
}

bool UserDefaults::FileStamp::operator==(const FileStamp& other) const {
  return mtime.tv_sec == other.mtime.tv_sec && mtime.tv_nsec == other.mtime.tv_nsec && size == other.size &&
         device == other.device && inode == other.inode;
}

std::optional<UserDefaults::FileStamp> UserDefaults::stampOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_mtim, info.st_size, info.st_dev, info.st_ino};
}

}  // namespace halvora
