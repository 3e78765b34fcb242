#include "platform/text/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace halvora::Utf8 {
namespace {

// Length of the well-formed sequence starting at text[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and values past U+10FFFF
// included), following the table of well-formed sequences in Unicode ch. 3.
std::size_t sequenceLength(std::string_view text, std::size_t i, char32_t& codePoint) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    codePoint = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    codePoint = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    codePoint = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    std::uint8_t b = byte(i + k);
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
    codePoint = (codePoint << 6) | (b & 0x3F);
  }
  return length;
}

bool isWhitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Controls (C0, DEL, C1), the Bidi_Control marks, and the characters that
// take no room and show nothing: a name made of them looks empty or like
// another, and the marks rewrite the text beside it.
bool isHidden(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x115F || c == 0x1160 ||
         c == 0x200B || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         c == 0x2060 || (c >= 0x2066 && c <= 0x2069) || c == 0x3164 || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xE0000 && c <= 0xE007F);
}

void appendHex(std::string& out, const char* format, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, format, value);
  out.append(buffer);
}

}  // namespace

std::string_view trimWhitespace(std::string_view text) {
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    std::size_t length = sequenceLength(text, i, codePoint);
    const bool blank = length != 0 && isWhitespace(codePoint);
    if (length == 0) length = 1;
    if (!blank) {
      first = std::min(first, i);
      end = i + length;
    }
    i += length;
  }
  return first < end ? text.substr(first, end - first) : std::string_view();
}

bool isValid(std::string_view text) {
  char32_t codePoint;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequenceLength(text, i, codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string replaceInvalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t codePoint;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequenceLength(text, i, codePoint);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");  // U+FFFD
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string escapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t length = sequenceLength(text, i, cp);
    if (length == 0) {
      out.append("\xEF\xBF\xBD");  // U+FFFD
      ++i;
      continue;
    }
    if (cp == '\n') {
      out.append("\\n");
    } else if (cp == '\r') {
      out.append("\\r");
    } else if (cp == '\t') {
      out.append("\\t");
    } else if (cp < 0x20 || cp == 0x7F) {
      appendHex(out, "\\x%02X", static_cast<unsigned>(cp));
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      appendHex(out, "\\u%04X", static_cast<unsigned>(cp));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string visibleText(std::string_view text, std::size_t maxBytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    const std::size_t length = sequenceLength(text, i, codePoint);
    const std::string_view character = length == 0 ? replacement : text.substr(i, length);
    i += std::max<std::size_t>(length, 1);
    if (length != 0 && isHidden(codePoint)) continue;
    if (out.size() + character.size() > maxBytes) break;
    out.append(character);
  }
  return out;
}

std::string_view lastCodePoints(std::string_view text, std::size_t count) {
  std::size_t start = text.size();
  while (count > 0 && start > 0) {
    --start;
    // Step back over continuation bytes to the start of the sequence.
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    --count;
  }
  return text.substr(start);
}

std::string_view firstCodePoints(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool continuation = (static_cast<std::uint8_t>(text[at]) & 0xC0) == 0x80;
    if (!continuation && seen++ == count) return text.substr(0, at);
  }
  return text;
}

}  // namespace halvora::Utf8
