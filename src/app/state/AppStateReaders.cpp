// Tolerant readers of the server's untyped JSON values.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "app/state/AppState.h"
#include "platform/text/AsciiCase.h"
#include "platform/text/DecimalText.h"
#include "platform/time/TimeFormat.h"

namespace halvora {
namespace {

using nlohmann::json;

// Truncated toward zero; nothing for a value that is not finite or that
// leaves the 64-bit range (a cast would be undefined there).
std::optional<std::int64_t> truncated(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = std::trunc(value);
  // 2^63 is exactly representable; everything below it fits.
  if (whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

// An integer JSON number; nothing for an unsigned one above the signed range.
std::optional<std::int64_t> integerOf(const json& value) {
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(unsignedValue);
  }
  return value.get<std::int64_t>();
}

// A decimal floating-point text (digits, optional fraction and exponent),
// truncated; nothing for anything else, an overflow included.
std::optional<std::int64_t> decimalReal(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t at = 0;
  if (text[at] == '+' || text[at] == '-') ++at;
  std::size_t digits = 0;
  while (at < text.size() && isDigit(text[at])) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const std::size_t exponentStart = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    if (at == exponentStart) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  // The grammar above is plain C-locale syntax, which from_chars reads.
  double value = 0;
  const char* first = text.data() + (text.front() == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return truncated(value);
}

}  // namespace

bool AppState::boolFrom(const json* value) {
  if (!value) return true;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number_integer()) return value->is_number_unsigned() ? value->get<std::uint64_t>() != 0
                                                                      : value->get<std::int64_t>() != 0;
  if (value->is_number_float()) return value->get<double>() != 0;
  if (value->is_string()) {
    const std::string& text = value->get_ref<const std::string&>();
    return text == "1" || AsciiCase::equalIgnoringCase(text, "true");
  }
  return true;
}

std::optional<std::int64_t> AppState::optionalInt(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return integerOf(*value);
  if (value->is_number_float()) return truncated(value->get<double>());
  if (value->is_string()) return DecimalText::parseInteger(value->get_ref<const std::string&>());
  return std::nullopt;
}

std::int64_t AppState::intFrom(const json* value) {
  if (!value) return 0;
  if (value->is_number_integer()) return integerOf(*value).value_or(0);
  if (value->is_number_float()) return truncated(value->get<double>()).value_or(0);
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    if (auto whole = DecimalText::parseInteger(text)) return *whole;
    return decimalReal(text).value_or(0);
  }
  return 0;
}

double AppState::epochOf(const std::optional<std::string>& text) {
  if (!text) return 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t first = 0;
  std::size_t last = text->size();
  while (first < last && blank((*text)[first])) ++first;
  while (last > first && blank((*text)[last - 1])) --last;
  std::string trimmed;
  for (std::size_t i = first; i < last; ++i) {
    if ((*text)[i] != 'Z') trimmed += (*text)[i];
  }
  if (trimmed.empty()) return 0;
  // With a "T" the pattern puts it between date and time; the wire form has
  // a blank there. Either way the time is read as UTC.
  if (trimmed.find('T') != std::string::npos) {
    if (trimmed.size() <= 10 || trimmed[10] != 'T') return 0;
    trimmed[10] = ' ';
  }
  const auto instant = TimeFormat::parseWireText(trimmed);
  return instant ? std::floor(TimeFormat::secondsSince1970(*instant)) : 0;
}

}  // namespace halvora
