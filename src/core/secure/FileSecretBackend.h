#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/secret/SecretBackend.h"
#include "platform/time/Clock.h"

namespace halvora {

// SecretBackend over one private file, for a desktop where no keyring
// answers: the items live in `file` as JSON, service -> account -> the data
// in base64. Each call reads the file afresh; each change rewrites it
// durably (mode 0600, folder created 0700). A link or anything else but a
// regular file at the name is never read through and is replaced by the
// next write. A file that does not decode is moved aside as
// "<name>.corrupt-<stamp>" with a warning (never logging its content) and
// reads as empty; one that exists but cannot be read answers
// SecretStatus::fromErrno and is never written over. Answers like the
// keyring otherwise (itemNotFound, duplicateItem). Thread-safe.
class FileSecretBackend final : public SecretBackend {
 public:
  struct Item {
    std::string service;
    std::string account;
    std::string data;
  };

  explicit FileSecretBackend(std::filesystem::path file, Clock& clock = Clock::system());

  Lookup copyMatching(const std::string& service, const std::string& account) override;
  int update(const std::string& service, const std::string& account, const std::string& data) override;
  int add(const std::string& service, const std::string& account, const std::string& data) override;
  int remove(const std::string& service, const std::string& account) override;

  // Every item; nothing when the file cannot be read.
  std::optional<std::vector<Item>> items();
  // Removes the file; true when none is left (none there counts).
  bool discard();
  const std::filesystem::path& path() const { return file_; }

 private:
  using Items = std::map<std::pair<std::string, std::string>, std::string>;

  // Reads the file into `items` (empty without a file); a status.
  int load(Items& items);
  int store(const Items& items);

  const std::filesystem::path file_;
  Clock& clock_;
  // Serialises each read-change-write of the file.
  std::mutex mutex_;
};

}  // namespace halvora
