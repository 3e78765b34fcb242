#include "tracker/window/BrowserUrl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvora {
namespace {

TEST(BrowserUrlTest, IsBrowserByContainedWord) {
  for (const char* name : {"Google-chrome", "Chromium", "firefox", "Microsoft Edge", "Tor Browser", "Calculator",
                           "Safari Technology Preview", "Epiphany", "Opera GX"})
    EXPECT_TRUE(BrowserUrl::isBrowser(name)) << name;
  for (const char* name : {"XTerm", "Terminal", "Code", "Unknown App", ""})
    EXPECT_FALSE(BrowserUrl::isBrowser(name)) << name;
}

TEST(BrowserUrlTest, NormalizeURL) {
  using Result = std::optional<std::pair<std::string, std::string>>;
  const std::vector<std::pair<std::string, Result>> cases = {
      {"  HTTPS://Example.com/a \n", std::pair{"https://Example.com", "HTTPS://Example.com/a"}},
      {"http://intranet:8080/x", std::pair{"http://intranet:8080", "http://intranet:8080/x"}},
      {"https://h.com:443/", std::pair{"https://h.com:443", "https://h.com:443/"}},
      {"https://h.com:0080/p", std::pair{"https://h.com:80", "https://h.com:80/p"}},
      {"https://example.com/app.js", std::pair{"https://example.com", "https://example.com/app.js"}},
      {"https://u:p@h.com/x?y#z", std::pair{"https://h.com", "https://h.com/x?y#z"}},
      {"https://user@h.com", std::pair{"https://h.com", "https://h.com"}},
      {"http://[::1]:3000/", std::pair{"http://[::1]:3000", "http://[::1]:3000/"}},
      {"https://cdn.example.com.JS", std::nullopt},
      {"https://x.y/map.map", std::pair{"https://x.y", "https://x.y/map.map"}},
      {"https://files.example.map/", std::nullopt},
      {"about:blank", std::nullopt},
      {"chrome://settings", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"data:text/html,hi", std::nullopt},
      {"view-source:https://a.com", std::nullopt},
      {"ws://a.com/socket", std::nullopt},
      {"example.com/path", std::nullopt},
      {"https:///nohost", std::nullopt},
      {"https://a.com:80x/", std::nullopt},
      {"https://a.com/with space", std::nullopt},
      {"https://a.com/%zz", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(BrowserUrl::normalizeURL(raw), expected) << raw;
}

}  // namespace
}  // namespace halvora
