#include "core/secure/KeyringOrFileBackend.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log/Log.h"
#include "platform/secret/SecretStatus.h"

namespace halvora {

KeyringOrFileBackend::KeyringOrFileBackend(SecretBackend& keyring, Probe probe, FileSecretBackend& file,
                                           std::string_view service, std::span<const std::string_view> accounts)
    : keyring_(keyring), probe_(std::move(probe)), file_(file), service_(service), accounts_(accounts) {}

SecretBackend& KeyringOrFileBackend::chosen() {
  std::call_once(choice_, [this] { chosen_ = &choose(); });
  return *chosen_;
}

SecretBackend& KeyringOrFileBackend::choose() {
  const std::string where = file_.path().string();
  if (std::optional<std::string> why = probe_()) {
    Log::warn("KeychainStore: no keyring can keep the secrets (" + *why + "); keeping the secrets in " + where +
              ", readable by this user only");
    return file_;
  }
  switch (file_.handOver([this](const auto& items) { return moveIntoKeyring(items); })) {
    case FileSecretBackend::Handover::noFile:
      return keyring_;
    case FileSecretBackend::Handover::moved:
      Log::info("KeychainStore: moved the secrets kept in " + where + " into the keyring");
      return keyring_;
    case FileSecretBackend::Handover::unreadable:
      Log::warn("KeychainStore: " + where + " could not be read; the secrets stay there until a later start");
      return file_;
    case FileSecretBackend::Handover::refused:
      return file_;  // logged by moveIntoKeyring
    case FileSecretBackend::Handover::notRemoved:
      break;
  }
  Log::warn("KeychainStore: could not remove " + where +
            " after moving its secrets into the keyring; they stay there until a later start");
  return file_;
}

bool KeyringOrFileBackend::moveIntoKeyring(const std::vector<FileSecretBackend::Item>& items) {
  const auto refused = [this](const std::string& account, int status) {
    Log::warn("KeychainStore: the keyring refused '" + account + "' (status " + std::to_string(status) +
              "); the secrets stay in " + file_.path().string() + " until a later start");
    return false;
  };
  // The file's items are newer than any the keyring may hold from before
  // it stopped answering.
  for (const FileSecretBackend::Item& item : items) {
    int status = keyring_.update(item.service, item.account, item.data);
    if (status == SecretStatus::itemNotFound) status = keyring_.add(item.service, item.account, item.data);
    if (status != SecretStatus::success) return refused(item.account, status);
  }
  for (const std::string_view name : accounts_) {
    const std::string account(name);
    const bool inFile = std::ranges::any_of(items, [&](const FileSecretBackend::Item& item) {
      return item.service == service_ && item.account == account;
    });
    if (inFile) continue;
    const int status = keyring_.remove(service_, account);
    if (status != SecretStatus::success && status != SecretStatus::itemNotFound) return refused(account, status);
  }
  return true;
}

SecretBackend::Lookup KeyringOrFileBackend::copyMatching(const std::string& service, const std::string& account) {
  return chosen().copyMatching(service, account);
}

int KeyringOrFileBackend::update(const std::string& service, const std::string& account, const std::string& data) {
  return chosen().update(service, account, data);
}

int KeyringOrFileBackend::add(const std::string& service, const std::string& account, const std::string& data) {
  return chosen().add(service, account, data);
}

int KeyringOrFileBackend::remove(const std::string& service, const std::string& account) {
  return chosen().remove(service, account);
}

}  // namespace halvora
