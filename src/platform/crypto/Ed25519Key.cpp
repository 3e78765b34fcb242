#include "platform/crypto/Ed25519Key.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/crypto/OpenSslBytes.h"

namespace halvora {
namespace {

using OpenSslBytes::in;
using OpenSslBytes::out;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newDigestContext() {
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context) throw CryptoError::fromOpenSsl("EVP_MD_CTX_new");
  return context;
}

}  // namespace

void Ed25519Key::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

Ed25519Key::Ed25519Key(EVP_PKEY* key) : key_(key) {}

Ed25519Key Ed25519Key::generate() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  if (!key) throw CryptoError::fromOpenSsl("Ed25519 key generation");
  return Ed25519Key(key);
}

Ed25519Key Ed25519Key::fromRawPrivate(std::string_view seed) {
  if (seed.size() != kPrivateKeySize) throw CryptoError("Ed25519 private key must be 32 bytes");
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, in(seed),
                                               seed.size());
  if (!key) throw CryptoError::fromOpenSsl("Ed25519 private key import");
  return Ed25519Key(key);
}

std::string Ed25519Key::rawPrivate() const {
  // Written straight into the result, so no other copy of the seed is left behind.
  std::string seed(kPrivateKeySize, '\0');
  std::size_t size = seed.size();
  if (EVP_PKEY_get_raw_private_key(key_.get(), out(seed),
                                   &size) != 1 ||
      size != kPrivateKeySize) {
    OPENSSL_cleanse(seed.data(), seed.size());
    throw CryptoError::fromOpenSsl("Ed25519 private key export");
  }
  return seed;
}

std::string Ed25519Key::rawPublic() const {
  std::string publicKey(kPublicKeySize, '\0');
  std::size_t size = publicKey.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), out(publicKey),
                                  &size) != 1 ||
      size != kPublicKeySize) {
    throw CryptoError::fromOpenSsl("Ed25519 public key export");
  }
  return publicKey;
}

std::string Ed25519Key::publicKeySpkiDer() const {
  int size = i2d_PUBKEY(key_.get(), nullptr);
  if (size <= 0) throw CryptoError::fromOpenSsl("Ed25519 public key encoding");
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* cursor = out(der);
  if (i2d_PUBKEY(key_.get(), &cursor) != size) {
    throw CryptoError::fromOpenSsl("Ed25519 public key encoding");
  }
  return der;
}

std::string Ed25519Key::sign(std::string_view message) const {
  DigestContext context = newDigestContext();
  std::string signature(kSignatureSize, '\0');
  std::size_t size = signature.size();
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), out(signature), &size,
                     in(message), message.size()) != 1 ||
      size != kSignatureSize) {
    throw CryptoError::fromOpenSsl("Ed25519 signing");
  }
  return signature;
}

bool Ed25519Key::verify(std::string_view rawPublic, std::string_view message,
                        std::string_view signature) {
  if (rawPublic.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  std::unique_ptr<EVP_PKEY, Free> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, in(rawPublic), rawPublic.size()));
  DigestContext context = newDigestContext();
  bool valid = key &&
               EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
               EVP_DigestVerify(context.get(), in(signature), signature.size(),
                                in(message), message.size()) == 1;
  // A rejected signature leaves entries in the thread's error queue; they
  // are an answer here, not an error, and must not confuse the next caller.
  if (!valid) ERR_clear_error();
  return valid;
}

}  // namespace halvora
