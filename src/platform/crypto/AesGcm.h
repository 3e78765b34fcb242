#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/crypto/CryptoError.h"

// AES-256-GCM sealed boxes. A box is nonce (12 bytes) || ciphertext || tag
// (16 bytes): the nonce first, the tag last, so a box of an n-byte plaintext
// is n + 28 bytes. Byte buffers are std::string, as throughout the crypto
// layer.
namespace halvora::AesGcm {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

// Encrypts `plaintext` under `key` (32 bytes) with a fresh random nonce,
// authenticating `associatedData` as well. CryptoError for a wrong key size.
std::string seal(std::string_view key, std::string_view plaintext,
                 std::string_view associatedData = {});

// The plaintext of a box made by seal() with the same key and associated
// data. CryptoError for a wrong key size, a box shorter than nonce and tag,
// or one that does not authenticate (any change to the box or the
// associated data); no partial plaintext is ever returned.
std::string open(std::string_view key, std::string_view box,
                 std::string_view associatedData = {});

}  // namespace halvora::AesGcm
