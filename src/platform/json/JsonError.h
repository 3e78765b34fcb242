#pragma once

#include <stdexcept>

namespace halvora {

// A JSON text that does not parse, or a record whose field is missing or of
// the wrong type.
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace halvora
