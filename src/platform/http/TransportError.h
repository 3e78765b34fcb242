#pragma once

#include <stdexcept>
#include <string>

namespace halvora {

// An exchange that produced no HTTP response. The message is the transport's
// own description (host, port, elapsed time); it never holds the request's
// header values or body, so it may be logged.
class TransportError : public std::runtime_error {
 public:
  enum class Kind {
    Timeout,
    // No connection could be made, or it broke before a whole response arrived.
    ConnectionFailed,
    // Handshake failure or a certificate that did not verify.
    Tls,
    // The response outgrew the client's size cap.
    TooLarge,
    Other,
  };

  TransportError(Kind kind, const std::string& message);

  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

}  // namespace halvora
