#pragma once

#include <string>
#include <string_view>

// Views of std::string byte buffers as the unsigned char pointers OpenSSL
// takes. Internal to the crypto layer.
namespace halvora::OpenSslBytes {

// Some OpenSSL entry points refuse a null pointer even with a zero length,
// and an empty view may carry one; an empty input gets a valid address.
inline const unsigned char* in(std::string_view data) {
  static const unsigned char kNothing = 0;
  return data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data());
}

inline unsigned char* out(std::string& buffer) {
  return reinterpret_cast<unsigned char*>(buffer.data());
}

}  // namespace halvora::OpenSslBytes
