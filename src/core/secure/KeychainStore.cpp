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

KeychainStore::StoredSession KeychainStore::findSession() {
  const SecretBackend::Lookup found = findData(std::string(kSessionAccount));
  if (found.status != SecretStatus::success) return {.known = found.status == SecretStatus::itemNotFound};
  try {
    return {.known = true, .session = JsonFields::parse(*found.data).get<Session>()};
  } catch (const std::exception&) {
    return {.known = true};
  }
}

std::optional<Session> KeychainStore::loadSession() { return findSession().session; }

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
  std::uint64_t changesBefore = 0;
  {
    std::lock_guard lock(deferredLock_);
    auto held = deferred_.find(account);
    if (held != deferred_.end()) {
      // A held removal: the item is gone as far as the agent is concerned.
      if (!held->second.data) return {.status = SecretStatus::itemNotFound};
      return {.status = SecretStatus::success, .data = held->second.data};
    }
    changesBefore = changes_[account];
  }
  if (account == kSessionAccount) {
    SecretBackend::Lookup recovered = readFallback();
    if (recovered.status == SecretStatus::success) {
      bool changedMeanwhile = false;
      {
        std::lock_guard lock(deferredLock_);
        // A sign-in or sign-out made during the read is newer than the
        // sealed session, which must not be driven in over it.
        changedMeanwhile = changes_[account] != changesBefore;
        if (!changedMeanwhile) deferred_[account] = {recovered.data, ++changes_[account]};
      }
      if (changedMeanwhile) return findData(account);
      Log::info("KeychainStore: recovered session from encrypted fallback — re-driving into the secret store");
      retryLater();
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

bool KeychainStore::saveData(const std::string& data, const std::string& account) { return change(data, account); }

bool KeychainStore::change(const std::optional<std::string>& data, const std::string& account) {
  std::uint64_t number = 0;
  bool handedOver = false;
  {
    std::lock_guard lock(deferredLock_);
    number = ++changes_[account];
    deferred_[account] = {data, number};
    handedOver = !landing_.insert(account).second;
  }
  // At once, also while another call lands an older change: a kill meanwhile
  // must not bring the signed-out session back from the file.
  if (!data && account == kSessionAccount) clearFallback();
  if (handedOver) return false;
  const std::optional<Change> landed = landNewest(account);
  return landed && landed->number == number;
}

std::optional<KeychainStore::Change> KeychainStore::landNewest(const std::string& account) {
  const bool session = account == kSessionAccount;
  for (;;) {
    Change next;
    {
      std::lock_guard lock(deferredLock_);
      next = deferred_.at(account);
    }
    // A sealed session is what the next start restores: an older one left
    // there by a kill between this write and the file's removal would win
    // over this one, so it is replaced first.
    if (session && !next.data) clearFallback();
    if (session && next.data && std::filesystem::exists(fallbackPath())) sealFallback(*next.data);
    const bool landed = next.data ? write(*next.data, account) : erase(account);
    if (session && next.data) {
      if (landed) {
        clearFallback();
      } else {
        sealFallback(*next.data);
      }
    }
    {
      std::lock_guard lock(deferredLock_);
      auto held = deferred_.find(account);
      // A change handed over meanwhile is newer: it lands next.
      if (held->second.number != next.number) continue;
      if (landed) deferred_.erase(held);
      landing_.erase(account);
    }
    if (!landed) {
      retryLater();
      return std::nullopt;
    }
    return next;
  }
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

void KeychainStore::retryLater() {
  std::chrono::seconds delay{};
  {
    std::lock_guard lock(deferredLock_);
    if (std::exchange(retryScheduled_, true)) return;
    delay = retryDelay_;
  }
  scheduleRetry(delay);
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
  std::vector<std::string> accounts;
  {
    std::lock_guard lock(deferredLock_);
    for (const auto& [account, held] : deferred_) accounts.push_back(account);
  }
  bool allLanded = true;
  for (const std::string& account : accounts) {
    {
      std::lock_guard lock(deferredLock_);
      if (!deferred_.contains(account)) continue;  // landed meanwhile
      // Another call is landing the account's changes: the held one is
      // older than what that call lands, or lands there after it.
      if (!landing_.insert(account).second) {
        allLanded = false;
        continue;
      }
    }
    const std::optional<Change> landed = landNewest(account);
    if (!landed) {
      allLanded = false;
      continue;
    }
    Log::info("KeychainStore: deferred " + std::string(landed->data ? "write for" : "removal of") + " '" + account +
              "' landed");
  }
  return allLanded;
}

void KeychainStore::deleteItem(const std::string& account) { change(std::nullopt, account); }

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
