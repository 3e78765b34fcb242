#include "tracker/window/BrowserUrl.h"

#include <gtest/gtest.h>

#include "core/config/AppConfig.h"
#include "platform/text/AsciiCase.h"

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

// The dashboard link hands the session to the sign-in page in its query.
TEST(BrowserUrlTest, TheDashboardSignInPageKeepsNoQueryOrFragment) {
  const std::string site = AppConfig::dashboardBaseURL();
  const std::string host = site.substr(std::string_view("https://").size());
  const std::string path = AppConfig::dashboardAuthURL().substr(site.size());
  const std::string upper = "https://" + AsciiCase::upper(host);
  using Result = std::optional<std::pair<std::string, std::string>>;
  const std::vector<std::pair<std::string, Result>> cases = {
      {site + path + "?request=Zm9v", std::pair{site, site + path}},
      {site + ":443" + path + "?request=Zm9v", std::pair{site + ":443", site + ":443" + path}},
      {site + ":8443" + path + "?a=1&request=Zm9v", std::pair{site + ":8443", site + ":8443" + path}},
      {upper + path + "?request=Zm9v", std::pair{upper, upper + path}},
      {site + path + "?request=Zm9v#top", std::pair{site, site + path}},
      {site + path + "#request=Zm9v", std::pair{site, site + path}},
      {site + path + "/?request=Zm9v", std::pair{site, site + path + "/"}},
      {"http://u:p@" + host + path + "?request=Zm9v", std::pair{"http://" + host, "http://" + host + path}},
      // Other pages of the dashboard, and the same path elsewhere, keep theirs.
      {site + path + "x?request=Zm9v", std::pair{site, site + path + "x?request=Zm9v"}},
      {site + "/projects?id=4#list", std::pair{site, site + "/projects?id=4#list"}},
      {"https://other.example" + path + "?request=Zm9v",
       std::pair{"https://other.example", "https://other.example" + path + "?request=Zm9v"}},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(BrowserUrl::normalizeURL(raw), expected) << raw;

  // The sign-in address may name a port of its own; any port matches.
  EXPECT_EQ(BrowserUrl::normalizeURL("https://Dash.Example:9/auth?request=x", "https://dash.example:8443/auth"),
            (Result{std::pair{"https://Dash.Example:9", "https://Dash.Example:9/auth"}}));
}

TEST(BrowserUrlTest, LongAddressesLoseTheirQueryThenAreCutToFit) {
  constexpr std::size_t limit = BrowserUrl::kMaxAddressBytes;
  const std::string exact = "https://a.com/path?q=" + std::string(limit - 21, 'v');
  ASSERT_EQ(exact.size(), limit);
  const std::string longPath = "https://a.com/" + std::string(3 * limit, 'p');
  const std::string longHost = "https://" + std::string(3 * limit, 'h') + ".com";
  using Result = std::optional<std::pair<std::string, std::string>>;
  const std::vector<std::pair<std::string, Result>> cases = {
      {exact, std::pair{"https://a.com", exact}},
      {exact + "w", std::pair{"https://a.com", "https://a.com/path"}},
      {"https://a.com/path#" + std::string(limit, 'f'), std::pair{"https://a.com", "https://a.com/path"}},
      {longPath + "?q=1#f", std::pair{"https://a.com", longPath.substr(0, limit)}},
      {longHost + "/x", std::pair{longHost.substr(0, limit), longHost.substr(0, limit)}},
  };
  for (const auto& [raw, expected] : cases) EXPECT_EQ(BrowserUrl::normalizeURL(raw), expected) << raw.substr(0, 40);

  // Percent-encoded characters of two, three and four bytes, the cut at
  // every place inside one: only whole characters stay.
  for (const std::string character : {"%C3%A9", "%E2%82%AC", "%F0%9F%98%80", "%41"}) {
    for (std::size_t pad = 0; pad < character.size(); ++pad) {
      const std::string prefix = "https://a.com/" + std::string(pad, 'x');
      std::string raw = prefix;
      while (raw.size() <= limit) raw += character;
      const std::size_t fits = (limit - prefix.size()) / character.size();
      std::string expected = prefix;
      for (std::size_t i = 0; i < fits; ++i) expected += character;
      const auto normalized = BrowserUrl::normalizeURL(raw);
      ASSERT_TRUE(normalized);
      EXPECT_EQ(normalized->second, expected) << character << " after " << pad;
    }
  }
}

}  // namespace
}  // namespace halvora
