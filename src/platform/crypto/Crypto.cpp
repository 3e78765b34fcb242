#include "platform/crypto/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <memory>

#include "platform/crypto/OpenSslBytes.h"

namespace halvora::Crypto {
namespace {

using OpenSslBytes::in;
using OpenSslBytes::out;

// SHA-256 fetched once. Looking a digest or a MAC up by name, as
// EVP_sha256()'s implicit fetch and EVP_Q_mac do on every call, costs many
// times more than hashing the few hundred bytes of a chunk's chain text.
const EVP_MD* sha256Digest() {
  static EVP_MD* digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!digest) throw CryptoError::fromOpenSsl("SHA-256 fetch");
  return digest;
}

// SHA-256 of the parts one after the other into `digest` (32 bytes).
void sha256Into(EVP_MD_CTX* context, std::initializer_list<std::string_view> parts, unsigned char* digest,
                const char* what) {
  unsigned int size = 0;
  bool ok = EVP_DigestInit_ex(context, sha256Digest(), nullptr) == 1;
  for (std::string_view part : parts) ok = ok && EVP_DigestUpdate(context, part.data(), part.size()) == 1;
  if (!ok || EVP_DigestFinal_ex(context, digest, &size) != 1) throw CryptoError::fromOpenSsl(what);
}

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64UrlAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeBase64(std::string_view bytes, std::string_view alphabet, bool pad) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16 |
                          static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                          static_cast<std::uint8_t>(bytes[i + 2]);
    text.push_back(alphabet[group >> 18 & 0x3F]);
    text.push_back(alphabet[group >> 12 & 0x3F]);
    text.push_back(alphabet[group >> 6 & 0x3F]);
    text.push_back(alphabet[group & 0x3F]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    text.push_back(alphabet[group >> 18 & 0x3F]);
    text.push_back(alphabet[group >> 12 & 0x3F]);
    if (rest == 2) text.push_back(alphabet[group >> 6 & 0x3F]);
    if (pad) text.append(3 - rest, '=');
  }
  return text;
}

std::string decodeBase64(std::string_view text, std::string_view alphabet, bool paddingRequired) {
  std::array<int, 256> values;
  values.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<std::uint8_t>(alphabet[i])] = static_cast<int>(i);
  }

  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
    ++padding;
  }
  if ((paddingRequired || padding > 0) && text.size() % 4 != 0) {
    throw CryptoError("base64 text has a length that is not a multiple of four");
  }
  std::string_view body = text.substr(0, text.size() - padding);
  if (body.size() % 4 == 1) throw CryptoError("base64 text has a dangling character");

  std::string bytes;
  bytes.reserve(body.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : body) {
    int value = values[static_cast<std::uint8_t>(c)];
    if (value < 0) throw CryptoError("base64 text holds a character outside its alphabet");
    group = group << 6 | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>(group >> bits & 0xFF));
    }
  }
  return bytes;
}

}  // namespace

std::string sha256(std::string_view data) {
  std::string digest(kSha256Size, '\0');
  unsigned int size = 0;
  if (EVP_Digest(in(data), data.size(), out(digest), &size, sha256Digest(), nullptr) != 1) {
    throw CryptoError::fromOpenSsl("SHA-256");
  }
  return digest;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  // RFC 2104 over the digest fetched once (see sha256Digest).
  constexpr std::size_t kBlock = 64;
  std::array<unsigned char, kBlock> block{};
  if (key.size() > kBlock) {
    const std::string hashed = sha256(key);
    std::copy(hashed.begin(), hashed.end(), block.begin());
  } else {
    std::copy(key.begin(), key.end(), block.begin());
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context) throw CryptoError::fromOpenSsl("HMAC-SHA256");
  std::array<unsigned char, kBlock> pad{};
  std::array<unsigned char, kSha256Size> inner{};
  std::string mac(kSha256Size, '\0');
  const auto view = [](const auto& bytes) { return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()); };
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  sha256Into(context.get(), {view(pad), data}, inner.data(), "HMAC-SHA256");
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  sha256Into(context.get(), {view(pad), view(inner)}, out(mac), "HMAC-SHA256");
  OPENSSL_cleanse(block.data(), block.size());
  OPENSSL_cleanse(pad.data(), pad.size());
  return mac;
}

std::string hkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info,
                       std::size_t length) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr),
                                                        &EVP_KDF_free);
  if (!kdf) throw CryptoError::fromOpenSsl("HKDF fetch");
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(EVP_KDF_CTX_new(kdf.get()),
                                                                    &EVP_KDF_CTX_free);
  if (!context) throw CryptoError::fromOpenSsl("HKDF context");

  auto octets = [](const char* name, std::string_view value) {
    return OSSL_PARAM_construct_octet_string(
        name, const_cast<unsigned char*>(in(value)), value.size());
  };
  std::array<OSSL_PARAM, 5> params{};
  std::size_t count = 0;
  params[count++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST,
                                                     const_cast<char*>("SHA256"), 0);
  params[count++] = octets(OSSL_KDF_PARAM_KEY, ikm);
  // Left unset, the salt is the all-zero block, which is what an empty salt means.
  if (!salt.empty()) params[count++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[count++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[count] = OSSL_PARAM_construct_end();

  std::string output(length, '\0');
  if (EVP_KDF_derive(context.get(), out(output), output.size(), params.data()) != 1) {
    OPENSSL_cleanse(output.data(), output.size());
    throw CryptoError::fromOpenSsl("HKDF-SHA256");
  }
  return output;
}

std::string randomBytes(std::size_t count) {
  if (count > static_cast<std::size_t>(INT_MAX)) throw CryptoError("random request too large");
  std::string bytes(count, '\0');
  if (count > 0 && RAND_bytes(out(bytes), static_cast<int>(count)) != 1) {
    throw CryptoError::fromOpenSsl("RAND_bytes");
  }
  return bytes;
}

std::string hexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char byte : bytes) {
    auto value = static_cast<std::uint8_t>(byte);
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0x0F]);
  }
  return text;
}

std::string base64Encode(std::string_view bytes) {
  return encodeBase64(bytes, kBase64Alphabet, true);
}

std::string base64Decode(std::string_view text) {
  return decodeBase64(text, kBase64Alphabet, true);
}

std::string base64UrlEncode(std::string_view bytes) {
  return encodeBase64(bytes, kBase64UrlAlphabet, false);
}

std::string base64UrlDecode(std::string_view text) {
  return decodeBase64(text, kBase64UrlAlphabet, false);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace halvora::Crypto
