#include "platform/crypto/AesGcm.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "platform/crypto/Crypto.h"
#include "platform/crypto/OpenSslBytes.h"

namespace halvora::AesGcm {
namespace {

using OpenSslBytes::in;
using OpenSslBytes::out;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newCipherContext() {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw CryptoError::fromOpenSsl("EVP_CIPHER_CTX_new");
  return context;
}

// EVP takes int lengths.
void checkSizes(std::string_view key, std::string_view text, std::string_view associatedData) {
  if (key.size() != kKeySize) throw CryptoError("AES-256-GCM key must be 32 bytes");
  if (text.size() > INT_MAX || associatedData.size() > INT_MAX) {
    throw CryptoError("AES-256-GCM input too large");
  }
}

}  // namespace

std::string seal(std::string_view key, std::string_view plaintext,
                 std::string_view associatedData) {
  checkSizes(key, plaintext, associatedData);
  std::string box = Crypto::randomBytes(kNonceSize);
  box.resize(kNonceSize + plaintext.size() + kTagSize);
  unsigned char* nonce = out(box);
  unsigned char* ciphertext = nonce + kNonceSize;
  unsigned char* tag = ciphertext + plaintext.size();

  CipherContext context = newCipherContext();
  int written = 0;
  int finalWritten = 0;
  if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, in(key), nonce) != 1 ||
      (!associatedData.empty() &&
       EVP_EncryptUpdate(context.get(), nullptr, &written, in(associatedData),
                         static_cast<int>(associatedData.size())) != 1) ||
      EVP_EncryptUpdate(context.get(), ciphertext, &written, in(plaintext),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), ciphertext + written, &finalWritten) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) !=
          1) {
    throw CryptoError::fromOpenSsl("AES-256-GCM seal");
  }
  return box;
}

std::string open(std::string_view key, std::string_view box, std::string_view associatedData) {
  checkSizes(key, box, associatedData);
  if (box.size() < kNonceSize + kTagSize) throw CryptoError("AES-256-GCM box too short");
  std::string_view nonce = box.substr(0, kNonceSize);
  std::string_view ciphertext = box.substr(kNonceSize, box.size() - kNonceSize - kTagSize);
  std::string tag(box.substr(box.size() - kTagSize));  // the tag call takes a mutable pointer

  std::string plaintext(ciphertext.size(), '\0');
  CipherContext context = newCipherContext();
  int written = 0;
  int finalWritten = 0;
  bool ok =
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, in(key), in(nonce)) == 1 &&
      (associatedData.empty() ||
       EVP_DecryptUpdate(context.get(), nullptr, &written, in(associatedData),
                         static_cast<int>(associatedData.size())) == 1) &&
      EVP_DecryptUpdate(context.get(), out(plaintext), &written, in(ciphertext),
                        static_cast<int>(ciphertext.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                          out(tag)) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out(plaintext) + written, &finalWritten) == 1;
  if (!ok) {
    // The text decrypted so far is unauthenticated; none of it may linger.
    OPENSSL_cleanse(plaintext.data(), plaintext.size());
    ERR_clear_error();
    throw CryptoError("AES-256-GCM box does not authenticate");
  }
  return plaintext;
}

}  // namespace halvora::AesGcm
