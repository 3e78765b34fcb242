#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/secure/FileSecretBackend.h"
#include "platform/secret/SecretBackend.h"

namespace halvora {

// The secret store the agent keeps its secrets in: the desktop's keyring
// when one answers at start, otherwise a private file (FileSecretBackend),
// as desktop programs do where no keyring runs. Without a keyring every
// start would otherwise make a new device key, and with it lose the
// signed-in session.
//
// The choice is made at the first call, once, and holds for the life of
// the process. With no keyring answering it logs one warning naming the
// file. With a keyring answering, the keyring is first made to hold
// exactly what the file holds: the file's items are written into it, the
// agent's items the file lacks are removed from it (a session signed out
// while the file was the store must not come back, nor an older session sit
// beside the file's device key), and the file is removed, all under the
// file's lock. Should any of that fail, the file stays the store for this
// run (so no item is read from a store that lacks it) and the move is tried
// again at the next start.
//
// The first call blocks on the keyring like any call of it: keep it off the
// main thread. Thread-safe.
class KeyringOrFileBackend final : public SecretBackend {
 public:
  // The file's name in the support folder.
  static constexpr std::string_view kFileName = "secrets.json";

  // Asks whether a keyring answers: nothing when one does, otherwise why
  // none does.
  using Probe = std::function<std::optional<std::string>()>;

  // `accounts` of `service` are the agent's items, which the move leaves in
  // the keyring only where the file holds them; the list must outlive the
  // backend.
  KeyringOrFileBackend(SecretBackend& keyring, Probe probe, FileSecretBackend& file, std::string_view service,
                       std::span<const std::string_view> accounts);

  Lookup copyMatching(const std::string& service, const std::string& account) override;
  int update(const std::string& service, const std::string& account, const std::string& data) override;
  int add(const std::string& service, const std::string& account, const std::string& data) override;
  int remove(const std::string& service, const std::string& account) override;

 private:
  SecretBackend& chosen();
  SecretBackend& choose();
  // Makes the keyring hold exactly `items` of the agent's; false, logged,
  // when it refuses a step.
  bool moveIntoKeyring(const std::vector<FileSecretBackend::Item>& items);

  SecretBackend& keyring_;
  const Probe probe_;
  FileSecretBackend& file_;
  const std::string service_;
  const std::span<const std::string_view> accounts_;
  std::once_flag choice_;
  SecretBackend* chosen_ = nullptr;  // set once, under choice_
};

}  // namespace halvora
