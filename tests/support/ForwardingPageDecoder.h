#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvora::test {

// Where a forwarding page sends the browser, read back out of its text as a
// browser would: the meta refresh's address (its attribute's character
// references resolved) and the address in the script's location.replace
// string (its escapes resolved). Empty for a part the page lacks.
struct ForwardingPageTargets {
  std::string refresh;
  std::string script;
};

namespace forwarding_detail {

inline void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

inline std::string attributeValue(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const std::size_t end = raw.find(';', i);
    if (end == std::string_view::npos) return out + std::string(raw.substr(i));
    const std::string_view name = raw.substr(i + 1, end - i - 1);
    if (name == "amp") out += '&';
    else if (name == "quot") out += '"';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "apos") out += '\'';
    else if (name.starts_with("#x")) appendUtf8(out, std::stoul(std::string(name.substr(2)), nullptr, 16));
    else if (name.starts_with("#")) appendUtf8(out, std::stoul(std::string(name.substr(1))));
    else out += "&" + std::string(name) + ";";
    i = end;
  }
  return out;
}

// The string literal starting just after its opening quote, up to the first
// quote no backslash escapes.
inline std::string scriptString(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '"') return out;
    if (c != '\\' || i + 1 == raw.size()) {
      out += c;
      continue;
    }
    const char escaped = raw[++i];
    switch (escaped) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'u':
        appendUtf8(out, std::stoul(std::string(raw.substr(i + 1, 4)), nullptr, 16));
        i += 4;
        break;
      case 'x':
        appendUtf8(out, std::stoul(std::string(raw.substr(i + 1, 2)), nullptr, 16));
        i += 2;
        break;
      default: out += escaped;
    }
  }
  return "";  // never closed: the page is broken
}

}  // namespace forwarding_detail

inline ForwardingPageTargets decodeForwardingPage(std::string_view page) {
  ForwardingPageTargets targets;
  constexpr std::string_view refreshStart = "http-equiv=\"refresh\" content=\"";
  if (const std::size_t at = page.find(refreshStart); at != std::string_view::npos) {
    const std::size_t from = at + refreshStart.size();
    const std::size_t to = page.find('"', from);
    const std::string content = forwarding_detail::attributeValue(page.substr(from, to - from));
    if (const std::size_t url = content.find("url="); url != std::string::npos) targets.refresh = content.substr(url + 4);
  }
  constexpr std::string_view scriptStart = "location.replace(\"";
  if (const std::size_t at = page.find(scriptStart); at != std::string_view::npos) {
    targets.script = forwarding_detail::scriptString(page.substr(at + scriptStart.size()));
  }
  return targets;
}

}  // namespace halvora::test
