#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/secret/SecretBackend.h"

namespace halvora {

// SecretBackend over the session's Secret Service (libsecret, D-Bus name
// org.freedesktop.secrets). Items carry the schema
// "com.halvora.app.GenericPassword" with the attributes "service" and
// "account"; new items go to the default collection (the login keyring).
// Secret Service values are text in practice, so the bytes are stored
// base64-encoded and any data, NUL bytes included, round-trips.
//
// The agent runs in the background and never shows a prompt: a locked
// collection, a missing default collection (creating one asks the user) and
// any prompt the service asks for answer interactionNotAllowed. A session
// without a reachable Secret Service answers notAvailable. Other failures
// answer SecretStatus::failed; lastError() then says why.
//
// Every call opens its own bus connection and blocks on D-Bus round trips
// (each bounded by the D-Bus time-out of 25 s): call it from a worker
// thread, never from the main thread. Thread-safe; calls are serialised so
// that add's check for an existing item and the creation stay one step.
class LibsecretBackend final : public SecretBackend {
 public:
  Lookup copyMatching(const std::string& service, const std::string& account) override;
  int update(const std::string& service, const std::string& account, const std::string& data) override;
  int add(const std::string& service, const std::string& account, const std::string& data) override;
  int remove(const std::string& service, const std::string& account) override;

  // Whether the Secret Service would keep new items now, without a
  // prompt: nothing when one answers on the session bus (started by the bus
  // if need be) and its default collection is there and unlocked, otherwise
  // why not (no service answering, no default collection, a locked one, an
  // error). Creates and unlocks nothing; a service that cannot keep the
  // items is as good as none for a store that must survive a restart.
  std::optional<std::string> whyUnreachable();

  // Why the calling thread's last call on a LibsecretBackend answered
  // notAvailable, interactionNotAllowed or failed, for a log line; empty
  // after any other answer. Never holds secret data.
  static std::string lastError();

 private:
  std::mutex mutex_;
};

}  // namespace halvora
