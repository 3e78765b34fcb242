#include "core/secure/KeychainStore.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "core/health/FileDescriptors.h"
#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/FileSecretBackend.h"
#include "core/secure/KeyringOrFileBackend.h"
#include "platform/crypto/AesGcm.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/fs/AtomicFile.h"
#include "platform/json/JsonFields.h"
#include "platform/secret/LibsecretBackend.h"
#include "platform/secret/SecretBackend.h"
#include "platform/secret/SecretStatus.h"

namespace halvora {
namespace {

constexpr std::chrono::seconds kInitialRetryDelay{30};
constexpr std::chrono::seconds kMaxRetryDelay{300};

// Statuses that mean "not writable right now" rather than "refused".
bool isNotWritable(int status) {
  return status == SecretStatus::interactionNotAllowed || status == SecretStatus::inDarkWake ||
         status == SecretStatus::notAvailable;
}

// Statuses of the form 100000 + errno; a descriptor shortage (EMFILE) lands here.
bool isResourceShortage(int status) { return status >= 100000 && status <= 100199; }

void warnNotWritable(const std::string& account, int status) {
  Log::warn("KeychainStore: secret store not writable for '" + account + "' (status " + std::to_string(status) +
            ") — will retry");
}

void reportSaveFailure(const std::string& account, int status) {
  const std::string statusText = std::to_string(status);
  Log::error("KeychainStore: save FAILED for '" + account + "' (status " + statusText +
             ") — held in memory, will retry");
  ReportContext context{
      {"key", ReportValue(account)},
      {"slot", ReportValue(std::string(account == KeychainStore::kSessionAccount ? "user" : "device"))},
      {"status", ReportValue(std::int64_t{status})},
  };
  if (isResourceShortage(status)) {
    for (auto& [key, value] : FileDescriptors::census(12)) context.set(key, std::move(value));
  }
  ErrorReporter::report({
      .kind = "keychain_error",
      .message = "Secret store save failed for '" + account + "' (status " + statusText + ")",
      .context = std::move(context),
      .throttleKey = "keychain:" + account,
  });
}

}  // namespace

KeychainStore& KeychainStore::shared() {
  static KeychainStore* instance = [] {
    auto* keyring = new LibsecretBackend();
    auto* file = new FileSecretBackend(AppConfig::supportDirectory() / KeyringOrFileBackend::kFileName);
    auto* backend = new KeyringOrFileBackend(*keyring, [keyring] { return keyring->whyUnreachable(); }, *file,
                                             kService, kAccounts);
    auto* queue = new SerialQueue("com.halvora.app.keychain");
    return new KeychainStore(*backend, *queue, AppConfig::supportDirectory(),
                             [] { return DeviceProof::shared().fallbackEncryptionKey(); });
  }();
  return *instance;
}

KeychainStore::KeychainStore(SecretBackend& backend, Executor& retryExecutor,
                             std::filesystem::path supportDirectory, FallbackKey fallbackKey)
    : backend_(backend),
      retryExecutor_(retryExecutor),
      supportDirectory_(std::move(supportDirectory)),
      fallbackKey_(std::move(fallbackKey)) {}

KeychainStore::~KeychainStore() {
  std::lock_guard lock(deferredLock_);
  retryTimer_.cancel();
}

std::optional<Session> KeychainStore::loadSession() {
  std::optional<std::string> data = loadData(std::string(kSessionAccount));
  if (!data) return std::nullopt;
  try {
    return JsonFields::parse(*data).get<Session>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KeychainStore::saveSession(const Session& session) {
  std::string json;
  try {
    json = nlohmann::json(session).dump();
  } catch (const std::exception&) {
    return;
  }
  saveData(json, std::string(kSessionAccount));
}

std::optional<std::string> KeychainStore::loadData(const std::string& account) {
  return std::move(findData(account).data);
}

SecretBackend::Lookup KeychainStore::findData(const std::string& account) {
  {
    std::lock_guard lock(deferredLock_);
    auto held = deferred_.find(account);
    if (held != deferred_.end()) {
      // A held removal: the item is gone as far as the agent is concerned.
      if (!held->second) return {.status = SecretStatus::itemNotFound};
      return {.status = SecretStatus::success, .data = held->second};
    }
  }
  if (account == kSessionAccount) {
    SecretBackend::Lookup recovered = readFallback();
    if (recovered.status == SecretStatus::success) {
      Log::info("KeychainStore: recovered session from encrypted fallback — re-driving into the secret store");
      hold(*recovered.data, account);
      return recovered;
    }
    // The sealed session is newer than the store's copy, which must not
    // stand in for it meanwhile.
    if (recovered.status != SecretStatus::itemNotFound) return recovered;
  }
  SecretBackend::Lookup found = backend_.copyMatching(std::string(kService), account);
  if (found.status != SecretStatus::success) found.data.reset();
  return found;
}

bool KeychainStore::saveData(const std::string& data, const std::string& account) {
  if (!write(data, account)) {
    hold(data, account);
    return false;
  }
  // What was just written is newer than a value still held for the account.
  // Left held, it would be what readers see and the retry would later write
  // the older value over the newer one (a stale session after a refresh).
  {
    std::lock_guard lock(deferredLock_);
    deferred_.erase(account);
  }
  // So is it than a sealed session, also one this run could not open (its
  // key unreadable at start) and so never held: left behind, that older
  // session would win at the next start.
  if (account == kSessionAccount) clearFallback();
  return true;
}

bool KeychainStore::write(const std::string& data, const std::string& account) {
  const std::string service(kService);
  int status = backend_.update(service, account, data);
  if (status == SecretStatus::success) return true;
  if (isNotWritable(status)) {
    warnNotWritable(account, status);
    return false;
  }
  if (status != SecretStatus::itemNotFound) {
    Log::warn("KeychainStore: update refused for '" + account + "' (status " + std::to_string(status) +
              ") — deleting and re-adding the item");
    backend_.remove(service, account);
  }

  status = backend_.add(service, account, data);
  if (status == SecretStatus::success) return true;
  if (isNotWritable(status)) {
    warnNotWritable(account, status);
    return false;
  }
  reportSaveFailure(account, status);
  return false;
}

bool KeychainStore::erase(const std::string& account) {
  const int status = backend_.remove(std::string(kService), account);
  if (status == SecretStatus::success || status == SecretStatus::itemNotFound) return true;
  // Left in the store, the item would be read back at the next start (a
  // signed-out session signed in again).
  Log::error("KeychainStore: removal FAILED for '" + account + "' (status " + std::to_string(status) +
             ") — held in memory, will retry");
  return false;
}

bool KeychainStore::land(const std::optional<std::string>& data, const std::string& account) {
  return data ? write(*data, account) : erase(account);
}

void KeychainStore::hold(const std::optional<std::string>& data, const std::string& account) {
  bool alreadyScheduled = false;
  std::chrono::seconds delay{};
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(deferredLock_);
    deferred_[account] = data;
    alreadyScheduled = retryScheduled_;
    retryScheduled_ = true;
    delay = retryDelay_;
    generation = generation_[account];
  }
  if (data && account == kSessionAccount) {
    sealFallback(*data);
    // A logout between storing the held copy and writing the file has
    // already removed both; the file written now would bring the logged-out
    // session back at the next start.
    bool deleted = false;
    {
      std::lock_guard lock(deferredLock_);
      deleted = generation_[account] != generation;
    }
    if (deleted) clearFallback();
  }
  if (!alreadyScheduled) scheduleRetry(delay);
}

void KeychainStore::scheduleRetry(std::chrono::seconds delay) {
  TimerHandle timer = retryExecutor_.asyncAfter(delay, [this] { retryDeferred(); });
  std::lock_guard lock(deferredLock_);
  retryTimer_ = std::move(timer);
}

void KeychainStore::retryDeferred() {
  const bool allLanded = flushDeferred();
  std::chrono::seconds next{0};
  {
    std::lock_guard lock(deferredLock_);
    if (!allLanded && !deferred_.empty()) {
      retryDelay_ = std::min(retryDelay_ * 2, kMaxRetryDelay);
      next = retryDelay_;
    } else {
      retryScheduled_ = false;
      retryDelay_ = kInitialRetryDelay;
    }
  }
  if (next.count() > 0) scheduleRetry(next);
}

bool KeychainStore::flushDeferred() {
  struct Pending {
    std::string account;
    std::optional<std::string> data;  // nothing for a removal
    std::uint64_t generation;
  };
  std::vector<Pending> snapshot;
  {
    std::lock_guard lock(deferredLock_);
    for (const auto& [account, data] : deferred_) snapshot.push_back({account, data, generation_[account]});
  }

  bool allLanded = true;
  for (const Pending& entry : snapshot) {
    // The write of a held value must not outlive a delete of its account
    // (a logout): the snapshot's value is then no longer wanted anywhere.
    // Checked before the write, and again after it, since the delete may
    // run while the write is under way; a write that lost that race is
    // undone.
    {
      std::lock_guard lock(deferredLock_);
      if (generation_[entry.account] != entry.generation) continue;
    }
    if (!land(entry.data, entry.account)) {
      allLanded = false;
      continue;
    }
    bool deletedMeanwhile = false;
    bool removed = false;
    {
      std::lock_guard lock(deferredLock_);
      if (generation_[entry.account] != entry.generation) {
        deletedMeanwhile = true;
      } else {
        // A newer value held during the write stays held.
        auto held = deferred_.find(entry.account);
        if (held != deferred_.end() && held->second == entry.data) {
          deferred_.erase(held);
          removed = true;
        }
      }
    }
    if (deletedMeanwhile) {
      if (entry.data) backend_.remove(std::string(kService), entry.account);
      continue;
    }
    if (removed && entry.account == kSessionAccount) clearFallback();
    Log::info("KeychainStore: deferred " + std::string(entry.data ? "write for" : "removal of") + " '" +
              entry.account + "' landed");
  }
  return allLanded;
}

void KeychainStore::deleteItem(const std::string& account) {
  {
    std::lock_guard lock(deferredLock_);
    deferred_.erase(account);
    ++generation_[account];
  }
  if (account == kSessionAccount) clearFallback();
  if (!erase(account)) hold(std::nullopt, account);
}

void KeychainStore::clearSession() { deleteItem(std::string(kSessionAccount)); }

void KeychainStore::sealFallback(const std::string& data) {
  std::optional<std::string> problem;
  try {
    const std::string box = AesGcm::seal(fallbackKey_(), data);
    if (!AtomicFile::write(box, fallbackPath(), 0600)) problem = "the file could not be written";
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (problem) Log::warn("KeychainStore: could not seal session fallback: " + *problem);
}

SecretBackend::Lookup KeychainStore::readFallback() {
  std::optional<std::string> box = AtomicFile::read(fallbackPath());
  if (!box) return {.status = SecretStatus::itemNotFound};
  std::string key;
  try {
    key = fallbackKey_();
  } catch (const std::exception& e) {
    // The device key could not be read now: the file may still open with
    // it later, so it is kept.
    Log::warn(std::string("KeychainStore: session fallback kept unopened: ") + e.what());
    return {.status = SecretStatus::failed};
  }
  try {
    return {.status = SecretStatus::success, .data = AesGcm::open(key, *box)};
  } catch (const std::exception& e) {
    Log::warn(std::string("KeychainStore: session fallback unreadable, discarding: ") + e.what());
  }
  clearFallback();
  return {.status = SecretStatus::itemNotFound};
}

void KeychainStore::clearFallback() {
  std::error_code ignored;
  std::filesystem::remove(fallbackPath(), ignored);
}

std::filesystem::path KeychainStore::fallbackPath() const { return supportDirectory_ / kFallbackFileName; }

}  // namespace halvora
