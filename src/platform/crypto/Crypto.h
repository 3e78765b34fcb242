#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/crypto/CryptoError.h"

// Hashing, key derivation, randomness and text encodings over OpenSSL.
//
// Binary buffers are std::string throughout the crypto layer (and wherever
// its results travel): a std::string holds arbitrary bytes, including NUL,
// and moves into JSON and HTTP bodies without conversion. Inputs are taken
// as std::string_view. Failures throw CryptoError.
namespace halvora::Crypto {

inline constexpr std::size_t kSha256Size = 32;

// SHA-256 digest: 32 raw bytes.
std::string sha256(std::string_view data);

// HMAC-SHA256: 32 raw bytes. Any key length, empty included.
std::string hmacSha256(std::string_view key, std::string_view data);

// HKDF-SHA256 (extract then expand): `length` bytes, 1 to 255 * 32.
// An empty salt means the all-zero salt.
std::string hkdfSha256(std::string_view ikm, std::string_view salt, std::string_view info,
                       std::size_t length);

// `count` bytes from OpenSSL's CSPRNG.
std::string randomBytes(std::size_t count);

// Lower-case hexadecimal, two characters per byte.
std::string hexEncode(std::string_view bytes);

// Standard base64 (+ and /), always padded with '='.
std::string base64Encode(std::string_view bytes);
// Decodes standard, padded base64. Throws CryptoError on a character outside
// the alphabet (whitespace included), a missing or misplaced '=', or a length
// that is not a multiple of four.
std::string base64Decode(std::string_view text);

// URL-safe base64 (- and _), without padding.
std::string base64UrlEncode(std::string_view bytes);
// Decodes URL-safe base64, with or without its '=' padding. Throws
// CryptoError on malformed input.
std::string base64UrlDecode(std::string_view text);

// Equality whose running time does not depend on where the inputs differ,
// for comparing MACs and tokens. Differing lengths compare unequal at once;
// the length is not the secret.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace halvora::Crypto
