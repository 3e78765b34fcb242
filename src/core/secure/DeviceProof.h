#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/DeviceCredentials.h"
#include "platform/crypto/Ed25519Key.h"

namespace halvora {

class Clock;
class KeychainStore;

// Binds the agent's requests to one installation: an Ed25519 signing key
// kept in the secret store ("device.ed25519.privkey", created on first use
// and never changed afterwards) and a random device id in the support
// folder's "device-id" file. Builds the credentials sent at login and
// refresh, the X-Device-Proof header of protected requests, and the key that
// seals the session fallback file.
//
// The server pairs a session with the key it was signed in with, so the key
// is used only once it is known to be in the secret store: read from it, or
// made (only when the store answers that it has none) and written to it.
// Until then every use fails with std::runtime_error and the next use tries
// again: a look-up that failed (a locked keyring, a bus error, no
// descriptor left) never makes a new key over the stored one, and a new key
// the store has not taken yet (it is held and retried there) signs in no
// session that a quit would leave without its key.
class DeviceProof {
 public:
  // The DER head of an Ed25519 SubjectPublicKeyInfo; the 32-byte raw public
  // key follows it.
  static constexpr std::string_view kSpkiPrefix{"\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12};
  // HKDF info of the session fallback key. Fixed for good: a different
  // label would make every existing fallback file unreadable.
  static constexpr std::string_view kFallbackKeyInfo = "com.halvora.app.session.fb.v1";
  static constexpr std::string_view kDeviceIdFileName = "device-id";
  static constexpr std::string_view kProofVersion = "dpop_v1";

  // The process-wide instance on KeychainStore::shared(), the support folder
  // and the system clock. Never destroyed.
  static DeviceProof& shared();

  DeviceProof(KeychainStore& keychain, std::filesystem::path supportDirectory, Clock& clock);

  DeviceProof(const DeviceProof&) = delete;
  DeviceProof& operator=(const DeviceProof&) = delete;

  // The device id, the key id (hex SHA-256 of the SubjectPublicKeyInfo) and
  // the SubjectPublicKeyInfo in base64url. Creates the key and the id on
  // first use. Throws std::runtime_error while the key is not in the secret
  // store.
  DeviceCredentials credentials();
  // The X-Device-Proof value: base64url of a JSON statement whose signature
  // covers "dpop_v1|challengeId|nonce|ts|METHOD|path|jti". Nothing when it
  // cannot be built; the request then goes without a proof.
  std::optional<std::string> buildProofHeader(const std::string& challengeId, const std::string& nonce,
                                              const std::string& method, const std::string& path);
  // Folds one server time stamp (seconds since 1970) into the offset used
  // for proof time stamps.
  void syncServerClock(double serverTsSeconds);
  // The 32-byte AES key of the session fallback file, derived from the
  // device key on each call. Throws as credentials() does.
  std::string fallbackEncryptionKey();
  // The content of "device-id", read on every call; a missing or empty file,
  // or one that is not valid UTF-8 (copied aside with a warning), gets a new
  // upper-case UUID.
  std::string deviceId();

 private:
  const Ed25519Key& privateKey();
  std::string spkiDer();

  KeychainStore& keychain_;
  const std::filesystem::path supportDirectory_;
  Clock& clock_;

  // Serialises the key lookup and is held across its secret-store read and
  // write, so concurrent first calls make one key. Taken before the
  // keychain store's lock, never after it.
  std::mutex lock_;
  std::optional<Ed25519Key> cachedKey_;  // set once, then never changed
  bool keyStored_ = false;               // cachedKey_ is in the secret store
  bool lookupFailing_ = false;           // the last look-up failed (logged once)
  // Smoothed server clock minus local clock, in milliseconds. Written by
  // the challenge fetch and read by proof building on other threads.
  std::atomic<double> serverClockOffsetMs_{0};
  // Only around the device-id file, so concurrent first calls agree on one
  // id; no other lock is taken while it is held.
  std::mutex deviceIdLock_;
};

}  // namespace halvora
