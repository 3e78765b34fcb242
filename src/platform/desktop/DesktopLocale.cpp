#include "platform/desktop/DesktopLocale.h"

#include <cstdlib>

namespace halvora::DesktopLocale {

std::string messagesLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return {};
}

std::vector<std::string> keysFor(std::string_view locale) {
  // lang_COUNTRY.ENCODING@MODIFIER, every part but lang optional.
  const std::size_t at = locale.find('@');
  const std::string_view modifier = at == std::string_view::npos ? "" : locale.substr(at + 1);
  std::string_view rest = locale.substr(0, at);
  rest = rest.substr(0, rest.find('.'));
  const std::size_t underscore = rest.find('_');
  const std::string_view lang = rest.substr(0, underscore);
  const std::string_view country = underscore == std::string_view::npos ? "" : rest.substr(underscore + 1);
  if (lang.empty() || lang == "C" || lang == "POSIX") return {};

  std::vector<std::string> keys;
  const std::string langCountry = std::string(lang) + (country.empty() ? "" : "_" + std::string(country));
  if (!country.empty() && !modifier.empty()) keys.push_back(langCountry + "@" + std::string(modifier));
  if (!country.empty()) keys.push_back(langCountry);
  if (!modifier.empty()) keys.push_back(std::string(lang) + "@" + std::string(modifier));
  keys.emplace_back(lang);
  return keys;
}

}  // namespace halvora::DesktopLocale
