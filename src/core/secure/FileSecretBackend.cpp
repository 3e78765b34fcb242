#include "core/secure/FileSecretBackend.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/log/Log.h"
#include "core/store/StoreFile.h"
#include "platform/crypto/Crypto.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/DurableFile.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/fs/Syscalls.h"
#include "platform/json/JsonFields.h"
#include "platform/secret/SecretStatus.h"

namespace halvora {
namespace {

// How long a call waits for another holder of the lock: kLockAttempts tries,
// kLockPause apart (five seconds in all).
constexpr std::chrono::milliseconds kLockPause{50};
constexpr int kLockAttempts = 101;

// Throws std::exception when the text is not a file of ours.
std::map<std::pair<std::string, std::string>, std::string> decode(const std::string& text) {
  const nlohmann::json json = JsonFields::parse(text);
  if (!json.is_object()) throw std::invalid_argument("not an object");
  std::map<std::pair<std::string, std::string>, std::string> items;
  for (const auto& [service, accounts] : json.items()) {
    if (!accounts.is_object()) throw std::invalid_argument("a service that is not an object");
    for (const auto& [account, data] : accounts.items())
      items[{service, account}] = Crypto::base64Decode(data.get<std::string>());
  }
  return items;
}

// A descriptor holding an exclusive lock on `file`, or -1 with errno set
// (EWOULDBLOCK when another holder kept it through every try). flock()
// locks belong to the open file, so each call's own open excludes the other
// threads of this process as well as other processes.
int lockExclusively(const std::filesystem::path& file, const FileSecretBackend::Pause& pause) {
  std::error_code failure;
  if (!PrivateFolder::create(file.parent_path(), &failure)) {
    errno = failure.value();
    return -1;
  }
  const Syscalls& calls = Syscalls::current();
  const int fd = calls.open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  // Tried without blocking, with pauses between, since a holder that never
  // lets go (a stuck process of the same user) must not keep a sign-in
  // waiting on it for good.
  int taken = -1;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (attempt > 0) pause(kLockPause);
    while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (taken == 0 || errno != EWOULDBLOCK) break;
  }
  if (taken != 0) {
    const int error = errno;
    calls.close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

FileSecretBackend::FileSecretBackend(std::filesystem::path file, Clock& clock, Pause pause)
    : file_(std::move(file)),
      lockFile_(std::filesystem::path(file_) += ".lock"),
      clock_(clock),
      pause_(std::move(pause)) {}

int FileSecretBackend::locked(const std::function<int()>& work) {
  const int fd = lockExclusively(lockFile_, pause_);
  // Without the lock another agent's change could be lost: nothing is read
  // or written, as when the file itself cannot be read.
  if (fd < 0) {
    if (errno != EWOULDBLOCK) return SecretStatus::fromErrno(errno);
    Log::warn("KeychainStore: " + lockFile_.filename().string() +
              " stayed held by another process; the secrets are not available now");
    return SecretStatus::notAvailable;
  }
  const int status = work();
  Syscalls::current().close(fd);
  return status;
}

int FileSecretBackend::load(Items& items, bool* found) {
  items.clear();
  if (found) *found = false;
  std::error_code failure;
  std::optional<std::string> content = AtomicFile::read(file_, &failure);
  // It may hold the only copy of the device key: never written over
  // while it cannot be read.
  if (failure) return SecretStatus::fromErrno(failure.value());
  if (!content) {
    std::error_code ignored;
    const std::filesystem::file_type type = std::filesystem::symlink_status(file_, ignored).type();
    if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none &&
        !oddEntryLogged_.exchange(true)) {
      Log::warn("KeychainStore: " + file_.filename().string() + " is " +
                (type == std::filesystem::file_type::symlink ? "a link" : "not a regular file") +
                "; its secrets read as none and the entry is replaced at the next write");
    }
    return SecretStatus::success;
  }
  try {
    items = decode(*content);
    if (found) *found = true;
    return SecretStatus::success;
  } catch (const std::exception&) {
    // The parser's message may quote the content, so it stays out of the
    // log. Moved aside rather than copied, so that later reads find no
    // file and make no further copies.
    const std::filesystem::path aside = StoreFile::corruptCopyPath(file_, clock_.now());
    if (Syscalls::current().rename(file_.c_str(), aside.c_str()) != 0) {
      Log::warn("KeychainStore: " + file_.filename().string() + " could not be decoded, nor moved aside");
      return SecretStatus::failed;
    }
    Log::warn("KeychainStore: " + file_.filename().string() + " could not be decoded; moved it aside as " +
              aside.filename().string() + " and starting empty");
    return SecretStatus::success;
  }
}

int FileSecretBackend::store(const Items& items) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, data] : items) json[key.first][key.second] = Crypto::base64Encode(data);
  if (DurableFile::write(json.dump(), file_)) return SecretStatus::success;
  Log::warn("KeychainStore: could not write " + file_.filename().string() + "; it keeps what it held before");
  return SecretStatus::notAvailable;
}

int FileSecretBackend::rewrite(const std::function<int(Items&)>& change) {
  bool loaded = false;
  const int status = locked([&] {
    Items items;
    if (int failure = load(items)) return failure;
    loaded = true;
    if (int verdict = change(items)) return verdict;
    return store(items);
  });
  // A change that could not see the file is "not writable now", as a failed
  // write is: any other status would make the caller take the item for a
  // stale one and remove it before its replacement is stored.
  if (!loaded && status != SecretStatus::notAvailable) {
    Log::warn("KeychainStore: could not lock or read " + file_.filename().string() + " (status " +
              std::to_string(status) + "); it keeps what it held before");
    return SecretStatus::notAvailable;
  }
  return status;
}

SecretBackend::Lookup FileSecretBackend::copyMatching(const std::string& service, const std::string& account) {
  Lookup result;
  result.status = locked([&] {
    Items items;
    if (int status = load(items)) return status;
    auto found = items.find({service, account});
    if (found == items.end()) return SecretStatus::itemNotFound;
    result.data = std::move(found->second);
    return SecretStatus::success;
  });
  return result;
}

int FileSecretBackend::update(const std::string& service, const std::string& account, const std::string& data) {
  return rewrite([&](Items& items) {
    auto found = items.find({service, account});
    if (found == items.end()) return SecretStatus::itemNotFound;
    found->second = data;
    return SecretStatus::success;
  });
}

int FileSecretBackend::add(const std::string& service, const std::string& account, const std::string& data) {
  return rewrite([&](Items& items) {
    return items.emplace(std::pair{service, account}, data).second ? SecretStatus::success
                                                                    : SecretStatus::duplicateItem;
  });
}

int FileSecretBackend::remove(const std::string& service, const std::string& account) {
  return rewrite([&](Items& items) {
    return items.erase({service, account}) > 0 ? SecretStatus::success : SecretStatus::itemNotFound;
  });
}

FileSecretBackend::Handover FileSecretBackend::handOver(const Taker& take) {
  Handover outcome = Handover::unreadable;
  locked([&] {
    Items items;
    bool found = false;
    if (int status = load(items, &found)) return status;
    if (!found) {
      outcome = Handover::noFile;
      return SecretStatus::success;
    }
    std::vector<Item> all;
    for (auto& [key, data] : items) all.push_back({key.first, key.second, std::move(data)});
    if (!take(all)) {
      outcome = Handover::refused;
    } else {
      const bool removed = Syscalls::current().unlink(file_.c_str()) == 0 || errno == ENOENT;
      outcome = removed ? Handover::moved : Handover::notRemoved;
    }
    return SecretStatus::success;
  });
  return outcome;
}

}  // namespace halvora
