#pragma once

#include <filesystem>

#include "core/api/APIClient.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/FileSecretBackend.h"
#include "core/secure/KeychainStore.h"
#include "core/secure/KeyringOrFileBackend.h"
#include "core/session/CurrentUserContext.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/secret/LibsecretBackend.h"
#include "support/TestApiServer.h"

namespace halvora::test {

// One start of the agent, as far as its sign-in goes: the secret store as
// KeychainStore::shared() wires it (the session bus's keyring, or the
// private file in the support folder), the device key and the API client.
// A restart is a new one over the same support folder.
struct AgentStart {
  AgentStart(const std::filesystem::path& support, TestApiServer& api)
      : file(support / KeyringOrFileBackend::kFileName),
        keychain(backend, queue, support, [this] { return proof.fallbackEncryptionKey(); }),
        proof(keychain, support, Clock::system()),
        client(api.baseUrl(), http, keychain, proof, skew, user, Clock::system()) {}

  LibsecretBackend keyring;
  FileSecretBackend file;
  KeyringOrFileBackend backend{keyring, [this] { return keyring.whyUnreachable(); }, file, KeychainStore::kService,
                               KeychainStore::kAccounts};
  SerialQueue queue{"com.halvora.app.keychain"};
  KeychainStore keychain;
  DeviceProof proof;
  ClockSkewMonitor skew{Clock::system()};
  CurrentUserContext user{Clock::system()};
  CurlHttpClient http;
  APIClient client;
};

}  // namespace halvora::test
