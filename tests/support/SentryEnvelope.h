#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvora::test {

// An error-tracking envelope taken apart: the header line, then each item's
// header line and exactly "length" bytes of payload. Throws
// std::runtime_error when the text does not follow that framing.
struct SentryEnvelope {
  struct Item {
    nlohmann::json header;
    std::string payload;
  };

  nlohmann::json header;
  std::vector<Item> items;

  static SentryEnvelope parse(std::string_view text);
};

}  // namespace halvora::test
