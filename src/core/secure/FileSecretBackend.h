#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/secret/SecretBackend.h"
#include "platform/time/Clock.h"

namespace halvora {

// SecretBackend over one private file, for a desktop where no keyring
// answers: the items live in `file` as JSON, service -> account -> the data
// in base64. Each call reads the file afresh; each change rewrites it
// durably (mode 0600, folder created 0700). A link or anything else but a
// regular file at the name is never read through (logged once) and is
// replaced by the next write. A file that does not decode is moved aside as
// "<name>.corrupt-<stamp>" with a warning (never logging its content) and
// reads as empty; one that exists but cannot be read answers
// SecretStatus::fromErrno to a look-up and is never written over. A change
// (update, add, remove) whose lock, read or rewrite fails answers
// SecretStatus::notAvailable, "not writable now", so that no caller takes
// the item for a stale one and deletes it before its replacement is stored.
// Answers like the keyring otherwise (itemNotFound, duplicateItem).
//
// Every call holds an exclusive lock on "<name>.lock" beside the file from
// its read to its write: agents that do not meet at the single-instance lock
// (another runtime folder) may still share the file, and neither may lose
// the other's change. A call waits about five seconds for another holder of
// the lock, pausing through `pause` between tries, and then answers
// SecretStatus::notAvailable, "not available now". Thread-safe.
class FileSecretBackend final : public SecretBackend {
 public:
  struct Item {
    std::string service;
    std::string account;
    std::string data;
  };

  // How handOver() ended.
  enum class Handover {
    noFile,      // nothing to hand over
    moved,       // the taker took every item and the file is gone
    unreadable,  // the file (or its lock) could not be had: it stays
    refused,     // the taker did not take them all: the file stays
    notRemoved,  // taken, but the file could not be removed: it stays
  };
  // Takes every item the file holds; false when it did not take them all.
  using Taker = std::function<bool(const std::vector<Item>&)>;

  // Waits the given time; tests pass one that does not sleep.
  using Pause = std::function<void(std::chrono::milliseconds)>;

  explicit FileSecretBackend(std::filesystem::path file, Clock& clock = Clock::system(),
                             Pause pause = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });

  Lookup copyMatching(const std::string& service, const std::string& account) override;
  int update(const std::string& service, const std::string& account, const std::string& data) override;
  int add(const std::string& service, const std::string& account, const std::string& data) override;
  int remove(const std::string& service, const std::string& account) override;

  // Hands every item of the file to `take` (never called without a file;
  // a file with no items hands over none) and removes the file once they
  // are taken, all under the file's lock, so that no other agent changes
  // the file between the read and the removal.
  Handover handOver(const Taker& take);
  const std::filesystem::path& path() const { return file_; }

 private:
  using Items = std::map<std::pair<std::string, std::string>, std::string>;

  // Runs `work` holding the file's lock; its status, or the lock's failure.
  int locked(const std::function<int()>& work);
  // Reads the file into `items` (empty without a file); a status. `found`,
  // when given, tells whether a file of ours was there.
  int load(Items& items, bool* found = nullptr);
  int store(const Items& items);
  // Changes the items under the lock and stores them; `change` answers
  // success for a change to store, any other status to store nothing.
  int rewrite(const std::function<int(Items&)>& change);

  const std::filesystem::path file_;
  const std::filesystem::path lockFile_;
  Clock& clock_;
  const Pause pause_;
  std::atomic<bool> oddEntryLogged_{false};
};

}  // namespace halvora
