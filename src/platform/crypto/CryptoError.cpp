#include "platform/crypto/CryptoError.h"

#include <openssl/err.h>

#include <string>

namespace halvora {

CryptoError CryptoError::fromOpenSsl(std::string_view operation) {
  std::string message(operation);
  message += " failed";
  if (unsigned long code = ERR_peek_last_error(); code != 0) {
    char reason[256];
    ERR_error_string_n(code, reason, sizeof reason);
    message += ": ";
    message += reason;
  }
  ERR_clear_error();
  return CryptoError(message);
}

}  // namespace halvora
