#pragma once

#include <string>

namespace halvora {

// The device identity a login is bound to, built afresh for each request that
// needs it. Never stored and never encoded as JSON by itself.
struct DeviceCredentials {
  std::string deviceId{};
  // SHA-256 of the public key's SubjectPublicKeyInfo encoding, in hexadecimal.
  std::string keyId{};
  // The SubjectPublicKeyInfo encoding in unpadded base64url.
  std::string publicKeyB64Url{};
};

}  // namespace halvora
