#include "core/secure/KeyringOrFileBackend.h"

#include <utility>
#include <vector>

#include "core/log/Log.h"
#include "core/secure/FileSecretBackend.h"
#include "platform/secret/SecretStatus.h"

namespace halvora {

KeyringOrFileBackend::KeyringOrFileBackend(SecretBackend& keyring, Probe probe, FileSecretBackend& file)
    : keyring_(keyring), probe_(std::move(probe)), file_(file) {}

SecretBackend& KeyringOrFileBackend::chosen() {
  std::call_once(choice_, [this] { chosen_ = &choose(); });
  return *chosen_;
}

SecretBackend& KeyringOrFileBackend::choose() {
  const std::string where = file_.path().string();
  if (std::optional<std::string> why = probe_()) {
    Log::warn("KeychainStore: no keyring answered (" + *why + "); keeping the secrets in " + where +
              ", readable by this user only");
    return file_;
  }
  const std::optional<std::vector<FileSecretBackend::Item>> items = file_.items();
  if (!items) {
    Log::warn("KeychainStore: " + where + " could not be read; the secrets stay there until a later start");
    return file_;
  }
  if (items->empty()) {
    file_.discard();  // an empty file, if any: nothing in it to lose
    return keyring_;
  }
  // The file's items are newer than any the keyring may hold from before
  // it stopped answering.
  for (const FileSecretBackend::Item& item : *items) {
    int status = keyring_.update(item.service, item.account, item.data);
    if (status == SecretStatus::itemNotFound) status = keyring_.add(item.service, item.account, item.data);
    if (status != SecretStatus::success) {
      Log::warn("KeychainStore: the keyring refused '" + item.account + "' (status " + std::to_string(status) +
                "); the secrets stay in " + where + " until a later start");
      return file_;
    }
  }
  if (!file_.discard()) {
    Log::warn("KeychainStore: could not remove " + where +
              " after moving its secrets into the keyring; they stay there until a later start");
    return file_;
  }
  Log::info("KeychainStore: moved the secrets kept in " + where + " into the keyring");
  return keyring_;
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
