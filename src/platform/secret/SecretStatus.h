#pragma once

// Result codes of secret-store operations. The values are the keychain
// status numbers the store's callers and logs already speak.
namespace halvora::SecretStatus {

inline constexpr int success = 0;
inline constexpr int notAvailable = -25291;           // no secret service at all
inline constexpr int duplicateItem = -25299;          // add: the item exists
inline constexpr int itemNotFound = -25300;
inline constexpr int interactionNotAllowed = -25308;  // store locked, cannot prompt
inline constexpr int inDarkWake = -25320;
inline constexpr int failed = -25293;                 // any other failure of the store

// A file store's failure to read its file: 100000 + errno (EMFILE is 100024).
inline constexpr int fromErrno(int error) { return 100000 + error; }

}  // namespace halvora::SecretStatus
