#include "core/secure/DeviceProof.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/secure/KeychainStore.h"
#include "core/store/StoreFile.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/Crypto.h"
#include "platform/fs/AtomicFile.h"
#include "platform/random/Uuid.h"
#include "platform/secret/SecretBackend.h"
#include "platform/secret/SecretStatus.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/Utf8.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

// Beyond this gap a server time stamp replaces the offset instead of being
// smoothed into it.
constexpr double kOffsetJumpMs = 5000;
constexpr double kSmoothingWeight = 0.3;

}  // namespace

DeviceProof& DeviceProof::shared() {
  static DeviceProof* instance = new DeviceProof(KeychainStore::shared(), AppConfig::supportDirectory(), Clock::system());
  return *instance;
}

DeviceProof::DeviceProof(KeychainStore& keychain, std::filesystem::path supportDirectory, Clock& clock)
    : keychain_(keychain), supportDirectory_(std::move(supportDirectory)), clock_(clock) {}

const Ed25519Key& DeviceProof::privateKey() {
  std::lock_guard lock(lock_);
  const std::string account(KeychainStore::kDeviceKeyAccount);
  if (!cachedKey_) {
    const SecretBackend::Lookup stored = keychain_.findData(account);
    if (stored.status != SecretStatus::success && stored.status != SecretStatus::itemNotFound) {
      if (!std::exchange(lookupFailing_, true)) {
        Log::warn("DeviceProof: the device key could not be read (status " + std::to_string(stored.status) +
                  "); no sign-in or proof until it can be");
      }
      throw std::runtime_error("the device key could not be read");
    }
    if (std::exchange(lookupFailing_, false)) Log::info("DeviceProof: the device key could be read again");
    if (stored.data && stored.data->size() == Ed25519Key::kPrivateKeySize) {
      cachedKey_ = Ed25519Key::fromRawPrivate(*stored.data);
      keyStored_ = true;
      return *cachedKey_;
    }
    // Missing, or bytes that are no key: a new key replaces the item.
    cachedKey_ = Ed25519Key::generate();
  }
  if (!keyStored_) {
    // A write the secret store refuses is held and retried by the store;
    // the key serves once a write of it (this one or a later use's) lands.
    if (!keychain_.saveData(cachedKey_->rawPrivate(), account))
      throw std::runtime_error("the device key is not stored yet");
    keyStored_ = true;
  }
  return *cachedKey_;
}

std::string DeviceProof::spkiDer() { return std::string(kSpkiPrefix) + privateKey().rawPublic(); }

DeviceCredentials DeviceProof::credentials() {
  const std::string spki = spkiDer();
  return DeviceCredentials{
      .deviceId = deviceId(),
      .keyId = Crypto::hexEncode(Crypto::sha256(spki)),
      .publicKeyB64Url = Crypto::base64UrlEncode(spki),
  };
}

std::optional<std::string> DeviceProof::buildProofHeader(const std::string& challengeId, const std::string& nonce,
                                                         const std::string& method, const std::string& path) {
  // The offset comes from server time stamps; a corrected time that is not
  // a whole number of seconds in 64 bits gets no proof rather than a wrong one.
  const double corrected = (TimeFormat::secondsSince1970(clock_.now()) * 1000 + serverClockOffsetMs_.load()) / 1000;
  if (!std::isfinite(corrected) || corrected >= 9223372036854775808.0 || corrected < -9223372036854775808.0)
    return std::nullopt;
  const auto ts = static_cast<std::int64_t>(corrected);  // truncates toward zero
  const std::string jti = Uuid::generate();
  const std::string upperMethod = AsciiCase::upper(method);

  const std::string signedText = std::string(kProofVersion) + "|" + challengeId + "|" + nonce + "|" +
                                 std::to_string(ts) + "|" + upperMethod + "|" + path + "|" + jti;
  try {
    const DeviceCredentials creds = credentials();
    const std::string signature = privateKey().sign(signedText);
    nlohmann::ordered_json proof = {
        {"v", kProofVersion},
        {"challenge_id", challengeId},
        {"nonce", nonce},
        {"ts", ts},
        {"method", upperMethod},
        {"path", path},
        {"jti", jti},
        {"key_id", creds.keyId},
        {"device_id", creds.deviceId},
        {"public_key", creds.publicKeyB64Url},
        {"sig", Crypto::base64UrlEncode(signature)},
    };
    return Crypto::base64UrlEncode(proof.dump());
  } catch (const std::exception&) {
    // No stored key yet, a failed signature, or text that is not UTF-8 and
    // cannot be serialised.
    return std::nullopt;
  }
}

void DeviceProof::syncServerClock(double serverTsSeconds) {
  if (!(serverTsSeconds > 0)) return;
  const double offset = serverTsSeconds * 1000 - TimeFormat::secondsSince1970(clock_.now()) * 1000;
  const double old = serverClockOffsetMs_.load();
  serverClockOffsetMs_.store(std::abs(offset - old) > kOffsetJumpMs
                                 ? offset
                                 : kSmoothingWeight * offset + (1 - kSmoothingWeight) * old);
}

std::string DeviceProof::fallbackEncryptionKey() {
  return Crypto::hkdfSha256(privateKey().rawPrivate(), {}, kFallbackKeyInfo, AesGcm::kKeySize);
}

std::string DeviceProof::deviceId() {
  const std::filesystem::path file = supportDirectory_ / kDeviceIdFileName;
  std::lock_guard lock(deviceIdLock_);
  std::optional<std::string> stored = AtomicFile::read(file);
  if (stored && !stored->empty()) {
    if (Utf8::isValid(*stored)) return *stored;
    // An id that is not text cannot go into a request body or the proof, so
    // keeping it would fail every login and protected request. It counts as
    // missing; the copy keeps it for whoever wants to know what happened.
    const std::filesystem::path copy = StoreFile::corruptCopyPath(file, clock_.now());
    const bool kept = AtomicFile::write(*stored, copy, 0600);
    Log::warn(std::string("DeviceProof: ") + std::string(kDeviceIdFileName) + " is not valid text; " +
              (kept ? "kept a copy as " + copy.filename().string() : std::string("could not keep a copy")) +
              " and made a new id");
  }
  std::string id = Uuid::generate();
  AtomicFile::write(id, file, 0600);  // when this fails the next call makes another id
  return id;
}

}  // namespace halvora
