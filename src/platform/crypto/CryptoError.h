#pragma once

#include <stdexcept>
#include <string_view>

namespace halvora {

// A cryptographic operation that failed: bad key or input size, malformed
// encoding, a sealed box that does not authenticate, or an OpenSSL failure.
class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;

  // An error for a failed OpenSSL call, carrying OpenSSL's reason. Empties
  // the thread's OpenSSL error queue, so a stale entry cannot be mistaken
  // later for the cause of another library's failure (libcurl reads the same
  // queue on this thread).
  static CryptoError fromOpenSsl(std::string_view operation);
};

}  // namespace halvora
