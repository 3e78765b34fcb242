#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvora {

// Small per-user preferences: one JSON object in one file, rewritten whole
// and atomically on every change. Values set in this process are seen at
// once; a file changed by another process is reloaded at the next read.
// Registered defaults answer for keys the file lacks and are never written.
// A missing or undecodable file, or one that holds no JSON object, reads as
// empty. Thread-safe.
class UserDefaults {
 public:
  explicit UserDefaults(std::filesystem::path file);

  // $XDG_CONFIG_HOME/Halvora/user-defaults.json, created on first use and
  // never destroyed.
  static UserDefaults& standard();
  // $XDG_CONFIG_HOME/Halvora, where standard() and the agent's other
  // configuration live, as this process's first look leaves it: folders an
  // earlier version made 0755 are closed to others, and temporary files of
  // writes a crash cut short are gone. For a start, before anything writes
  // there.
  static std::filesystem::path configFolderAtStart();

  const std::filesystem::path& file() const { return file_; }

  // The stored value, else the registered default, else nothing.
  std::optional<nlohmann::json> object(const std::string& key) const;
  // True for a stored true or a non-zero number; false otherwise.
  bool boolValue(const std::string& key) const;
  // Nothing when the value is missing or of another JSON type.
  std::optional<std::string> stringValue(const std::string& key) const;
  std::optional<double> numberValue(const std::string& key) const;

  // Store and rewrite the file. A failed write keeps the value in memory.
  void set(const std::string& key, nlohmann::json value);
  void setBool(const std::string& key, bool value) { set(key, value); }
  void remove(const std::string& key);

  // Adds defaults (an object of key -> value) kept in memory only; a later
  // registration of a key replaces the earlier one.
  void registerDefaults(const nlohmann::json& defaults);

 private:
  // What the file looked like when last loaded or saved. The inode catches
  // an atomic replacement that keeps the size and lands within the file
  // system's time-stamp tick.
  struct FileStamp {
    struct timespec mtime;
    off_t size;
    dev_t device;
    ino_t inode;
    bool operator==(const FileStamp& other) const;
  };
  static std::optional<FileStamp> stampOf(const std::filesystem::path& file);

  void reloadIfChanged() const;  // caller holds mutex_
  void save() const;             // caller holds mutex_

  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  mutable nlohmann::json values_ = nlohmann::json::object();
  nlohmann::json defaults_ = nlohmann::json::object();
  mutable std::optional<FileStamp> loadedStamp_;  // nothing: the file was absent
  mutable bool loaded_ = false;
};

}  // namespace halvora
