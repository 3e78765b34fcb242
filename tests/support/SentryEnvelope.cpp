#include "support/SentryEnvelope.h"

#include <stdexcept>

namespace halvora::test {
namespace {

std::string_view takeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) throw std::runtime_error("envelope line without a line feed");
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

}  // namespace

SentryEnvelope SentryEnvelope::parse(std::string_view text) {
  SentryEnvelope envelope;
  envelope.header = nlohmann::json::parse(takeLine(text));
  while (!text.empty()) {
    Item item;
    item.header = nlohmann::json::parse(takeLine(text));
    const std::size_t length = item.header.at("length").get<std::size_t>();
    if (text.size() < length) throw std::runtime_error("item shorter than its length");
    item.payload = text.substr(0, length);
    text.remove_prefix(length);
    if (!text.empty() && text.front() == '\n') text.remove_prefix(1);
    envelope.items.push_back(std::move(item));
  }
  return envelope;
}

}  // namespace halvora::test
