#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/crypto/CryptoError.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace halvora {

// An Ed25519 signing key (RFC 8032). Byte buffers are std::string, as
// throughout the crypto layer. The key is immutable once made, so its const
// members may be called from several threads at once. Move-only; a
// moved-from key may only be assigned to or destroyed.
class Ed25519Key {
 public:
  static constexpr std::size_t kPrivateKeySize = 32;
  static constexpr std::size_t kPublicKeySize = 32;
  static constexpr std::size_t kSignatureSize = 64;

  // A fresh key from OpenSSL's CSPRNG.
  static Ed25519Key generate();
  // The key whose 32-byte private seed is `seed`; CryptoError for any other size.
  static Ed25519Key fromRawPrivate(std::string_view seed);

  // The 32-byte private seed. The caller owns the secret it returns.
  std::string rawPrivate() const;
  // The 32-byte public key.
  std::string rawPublic() const;
  // The public key as DER SubjectPublicKeyInfo (44 bytes).
  std::string publicKeySpkiDer() const;
  // The 64-byte signature of `message` (Ed25519 is deterministic).
  std::string sign(std::string_view message) const;

  // Whether `signature` is a valid signature of `message` by `rawPublic`.
  // Wrong sizes and malformed keys answer false rather than throw.
  static bool verify(std::string_view rawPublic, std::string_view message,
                     std::string_view signature);

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  explicit Ed25519Key(EVP_PKEY* key);

  std::unique_ptr<EVP_PKEY, Free> key_;
};

}  // namespace halvora
