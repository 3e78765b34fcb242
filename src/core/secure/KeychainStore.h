#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/models/Session.h"
#include "platform/dispatch/TimerHandle.h"
#include "platform/secret/SecretBackend.h"

namespace halvora {

class Executor;

// The agent's two secrets in the user's secret store: the login session (as
// the JSON of Session) and the device's signing key. The store may refuse
// writes for a while (locked collection, no Secret Service on the bus), so a
// refused write is held in memory and retried with back-off (30 s doubling to
// 300 s), and a held session is also sealed with AES-GCM into
// "auth.session.fallback" in the support folder so it survives a quit.
// A removal the store refuses is held and retried the same way, and readers
// see the item as gone meanwhile. Readers see the newest value: the held
// copy, then the sealed file, then the secret store.
//
// The changes of one account land one at a time, in the order they were
// made: a save or removal made while another call (the retry, or a save on
// another thread) is landing the account's changes is handed to that call,
// which lands it after its own, so an older change never lands over a
// newer one. Callable from any thread; the store's calls into the backend
// block, so keep them off the main thread.
class KeychainStore {
 public:
  static constexpr std::string_view kService = "com.halvora.app";
  static constexpr std::string_view kSessionAccount = "auth.session";
  static constexpr std::string_view kDeviceKeyAccount = "device.ed25519.privkey";
  // Every item the agent keeps, the one list of them.
  static constexpr std::array<std::string_view, 2> kAccounts{kSessionAccount, kDeviceKeyAccount};
  static constexpr std::string_view kFallbackFileName = "auth.session.fallback";
  // The back-off of the retries of refused changes.
  static constexpr std::chrono::seconds kInitialRetryDelay{30};
  static constexpr std::chrono::seconds kMaxRetryDelay{300};

  // The 32-byte key that seals the session fallback file; throws
  // std::exception when it cannot be derived. It may call back into
  // loadData(), so the store never calls it with its own lock held.
  using FallbackKey = std::function<std::string()>;

  // The process-wide store on the desktop's Secret Service (or, where none
  // answers, a private file: KeyringOrFileBackend), retrying on its own
  // queue, with the device proof's fallback key. Never destroyed.
  static KeychainStore& shared();

  // Retries run on `retryExecutor`; the fallback file lives in
  // `supportDirectory`.
  KeychainStore(SecretBackend& backend, Executor& retryExecutor, std::filesystem::path supportDirectory,
                FallbackKey fallbackKey);
  // Cancels a pending retry.
  ~KeychainStore();

  KeychainStore(const KeychainStore&) = delete;
  KeychainStore& operator=(const KeychainStore&) = delete;

  // The stored session as a start reads it: `known` false when the store
  // cannot tell now (findData's statuses other than success and
  // itemNotFound), which is not "none"; otherwise the session, nothing when
  // there is none or it does not decode.
  struct StoredSession {
    bool known = false;
    std::optional<Session> session{};
  };
  StoredSession findSession();
  // findSession()'s session; nothing also when the store cannot tell now.
  std::optional<Session> loadSession();
  // Stores the session, holding it when the secret store refuses. A session
  // that cannot be encoded is dropped silently.
  void saveSession(const Session& session);
  // The newest value of the account: held, then (session only) the sealed
  // file, then the secret store.
  std::optional<std::string> loadData(const std::string& account);
  // loadData() with the look-up's status: success with the data,
  // itemNotFound when there is none, any other status when it cannot be
  // told now (the secret store failed, or the key of a sealed session could
  // not be had), which a caller must not take for "none".
  SecretBackend::Lookup findData(const std::string& account);
  // Stores the data, holding it when the secret store refuses; returns
  // whether the secret store took it now (false also when it was handed to
  // another call landing the account's changes). A session that lands
  // removes any sealed fallback, also one this run never opened.
  bool saveData(const std::string& data, const std::string& account);
  // Tries every held write and removal now; true when all of them landed
  // (nothing held counts as true).
  bool flushDeferred();
  // Forgets the held write, the fallback file (session only) and the item;
  // a removal the secret store refuses is held (logged at ERROR).
  void deleteItem(const std::string& account);
  // deleteItem(kSessionAccount): nothing of the session is left behind.
  void clearSession();

 private:
  // A change of an account not landed yet: the data, or nothing for a
  // removal, and its number among the account's changes.
  struct Change {
    std::optional<std::string> data;
    std::uint64_t number = 0;
  };

  // Makes `data` (nothing: a removal) the account's newest change and lands
  // it, or hands it to the call landing the account's changes now; true when
  // it landed here.
  bool change(const std::optional<std::string>& data, const std::string& account);
  // Lands the account's newest change, and each newer one handed over
  // meanwhile, until none is left or one is refused (it stays held, a retry
  // pending). The caller has marked the account as landing; it is unmarked
  // on return. The last change that landed, if the newest did.
  std::optional<Change> landNewest(const std::string& account);
  // One attempt to store in the secret store; never holds by itself.
  bool write(const std::string& data, const std::string& account);
  // One attempt to remove the item from the secret store; never holds by
  // itself.
  bool erase(const std::string& account);
  // Schedules the retry unless one is pending.
  void retryLater();
  void retryDeferred();
  void scheduleRetry(std::chrono::seconds delay);
  void sealFallback(const std::string& data);
  // The sealed session: itemNotFound without one (or once an unreadable
  // one was discarded), failed while its key cannot be had.
  SecretBackend::Lookup readFallback();
  void clearFallback();
  std::filesystem::path fallbackPath() const;

  SecretBackend& backend_;
  Executor& retryExecutor_;
  const std::filesystem::path supportDirectory_;
  const FallbackKey fallbackKey_;

  // Guards the members below. Held only for short steps: never across a
  // backend call, a file operation, sealing, a log call or a report.
  std::mutex deferredLock_;
  // account -> its newest change not landed yet (refused, or on its way)
  std::map<std::string, Change> deferred_;
  // account -> how many changes were made of it
  std::map<std::string, std::uint64_t> changes_;
  // The accounts a call is landing changes of now. Only that call lands
  // them, removes their entry in deferred_ and touches the sealed session.
  std::set<std::string> landing_;
  bool retryScheduled_ = false;
  std::chrono::seconds retryDelay_{kInitialRetryDelay};
  TimerHandle retryTimer_;
};

}  // namespace halvora
