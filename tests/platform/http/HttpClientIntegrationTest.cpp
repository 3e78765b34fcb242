#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/http/CurlHttpClient.h"
#include "support/TestHttpServer.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using test::TestHttpServer;
using Answer = TestHttpServer::Answer;
using Kind = TransportError::Kind;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;

constexpr const char* kSecret = "Bearer s3cret-token-value";

// A request carrying a secret, so every failure below also shows that the
// error's message leaves header values out.
HttpRequest requestTo(const std::string& url, const std::string& method = "GET") {
  return {.method = method, .url = url, .headers = {{"Authorization", kSecret}}};
}

void expectFailure(HttpClient& client, const HttpRequest& request, Kind kind) {
  try {
    HttpResponse response = client.send(request);
    ADD_FAILURE() << "answered with status " << response.status;
  } catch (const TransportError& error) {
    EXPECT_EQ(error.kind(), kind) << error.what();
    EXPECT_THAT(error.what(), Not(HasSubstr("s3cret")));
  }
}

TEST(HttpClientIntegrationTest, RoundTripCarriesMethodHeadersAndBodyBothWays) {
  TestHttpServer server;
  server.script("POST", "/api/items",
                {.status = 201,
                 .headers = {{"Date", "Thu, 15 Jan 2026 10:00:00 GMT"},
                             {"X-Reply", "one"},
                             {"X-Reply", "two"}},
                 .body = R"({"id":7})"});
  const std::string body("{\"a\":1}\0tail", 12);
  HttpRequest request = requestTo(server.url("/api/items?page=2&q=a%20b"), "POST");
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body;

  HttpResponse response = CurlHttpClient().send(request);

  EXPECT_EQ(response.status, 201);
  EXPECT_THAT(response.header("date"), Optional(std::string("Thu, 15 Jan 2026 10:00:00 GMT")));
  EXPECT_EQ(response.header("DATE"), response.header("Date"));
  EXPECT_THAT(response.headerValues("x-reply"), ElementsAre("one", "two"));
  EXPECT_THAT(response.header("content-type"), Optional(std::string("application/json")));
  EXPECT_EQ(response.body, R"({"id":7})");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/items");
  EXPECT_EQ(seen[0].query, "page=2&q=a%20b");
  EXPECT_THAT(seen[0].header("authorization"), Optional(std::string(kSecret)));
  EXPECT_THAT(seen[0].header("Content-Type"), Optional(std::string("application/json")));
  EXPECT_EQ(seen[0].body, body);
}

// The sockets of this process connected to `port` on the other end: the
// client's side of a connection to the loopback server.
std::vector<int> socketsConnectedTo(int port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      found.push_back(fd);
  }
  return found;
}

// A child started by another thread during a request (gdb, the relaunch
// shell) must not inherit the connection.
TEST(HttpClientIntegrationTest, ConnectionSocketIsCloseOnExec) {
  TestHttpServer server;
  const std::string url = server.url();
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  std::vector<int> clientSockets;
  std::vector<int> inherited;
  server.handle("GET", "/held", [&](const TestHttpServer::RecordedRequest&) {
    clientSockets = socketsConnectedTo(port);
    for (int fd : clientSockets)
      if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) inherited.push_back(fd);
    return Answer{.body = "ok"};
  });

  EXPECT_EQ(CurlHttpClient().send(requestTo(server.url("/held"))).body, "ok");
  EXPECT_EQ(clientSockets.size(), 1u);
  EXPECT_THAT(inherited, ::testing::IsEmpty());
}

TEST(HttpClientIntegrationTest, EachMethodSendsItsBodyAsGivenWithoutAddedContentType) {
  struct Case {
    const char* method;
    std::string body;
  };
  const Case cases[] = {
      {"GET", ""},      {"HEAD", ""},          {"DELETE", ""},       {"DELETE", "gone"},
      {"POST", ""},     {"PUT", "put bytes"},  {"PATCH", "patched"}, {"OPTIONS", ""},
      // Large enough that curl would otherwise ask "Expect: 100-continue".
      {"POST", std::string(2 * 1024 * 1024, 'x')},
  };
  TestHttpServer server;
  server.setDefaultAnswer({.body = "ok"});
  CurlHttpClient client;

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " with " + std::to_string(c.body.size()) + " bytes");
    HttpRequest request = requestTo(server.url("/thing"), c.method);
    request.body = c.body;

    HttpResponse response = client.send(request);

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, std::string(c.method) == "HEAD" ? "" : "ok");
    auto seen = server.requests().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_TRUE(seen.body == c.body);
    EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen.header("Expect"), std::nullopt);
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST(HttpClientIntegrationTest, ServerThatNeverAnswersIsAbandonedAtTheTimeOut) {
  TestHttpServer server;
  server.script("GET", "/slow", {.delay = 60s});
  HttpRequest request = requestTo(server.url("/slow"));
  request.timeout = 1s;

  auto start = std::chrono::steady_clock::now();
  expectFailure(CurlHttpClient::shared(), request, Kind::Timeout);
  auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_GE(elapsed, 900ms);
  // Not a measure of speed: a request that waited for the answer would take
  // its 60 s.
  EXPECT_LT(elapsed, 30s);
}

TEST(HttpClientIntegrationTest, BrokenOrRefusedConnectionIsConnectionFailed) {
  CurlHttpClient client;
  {
    SCOPED_TRACE("dropped without an answer");
    TestHttpServer server;
    server.script("POST", "/drop", {.drop = true});
    expectFailure(client, requestTo(server.url("/drop"), "POST"), Kind::ConnectionFailed);
  }
  {
    SCOPED_TRACE("dropped inside TLS");
    TestHttpServer server(TestHttpServer::Mode::Https);
    server.script("GET", "/drop", {.drop = true});
    HttpRequest request = requestTo(server.url("/drop"));
    request.extraCaFile = server.caFile();
    expectFailure(client, request, Kind::ConnectionFailed);
  }
  {
    SCOPED_TRACE("nothing listening");
    std::string url = TestHttpServer().url("/gone");
    expectFailure(client, requestTo(url), Kind::ConnectionFailed);
  }
}

TEST(HttpClientIntegrationTest, TlsServerIsTrustedOnlyThroughItsOwnAuthority) {
  TestHttpServer server(TestHttpServer::Mode::Https);
  TestHttpServer stranger(TestHttpServer::Mode::Https);
  server.setDefaultAnswer({.body = "secure"});
  CurlHttpClient client;
  HttpRequest request = requestTo(server.url("/api"));

  {
    SCOPED_TRACE("system roots only");
    expectFailure(client, request, Kind::Tls);
  }
  {
    SCOPED_TRACE("another server's certificate");
    request.extraCaFile = stranger.caFile();
    expectFailure(client, request, Kind::Tls);
  }
  request.extraCaFile = server.caFile();
  HttpResponse response = client.send(request);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "secure");
  // Refused handshakes never reached the request stage.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClientIntegrationTest, ClientWideAuthorityServesRequestsThatNameNoneOfTheirOwn) {
  TestHttpServer server(TestHttpServer::Mode::Https);
  TestHttpServer stranger(TestHttpServer::Mode::Https);
  server.setDefaultAnswer({.body = "secure"});
  CurlHttpClient client(CurlHttpClient::kDefaultMaxResponseBytes, server.caFile());

  EXPECT_EQ(client.send(requestTo(server.url("/api"))).body, "secure");
  HttpRequest request = requestTo(server.url("/api"));
  request.extraCaFile = stranger.caFile();
  expectFailure(client, request, Kind::Tls);
}

TEST(HttpClientIntegrationTest, RedirectIsReturnedAsItIsNotFollowed) {
  TestHttpServer server;
  server.script("GET", "/old", {.status = 302, .headers = {{"Location", "/new"}}});
  server.script("GET", "/new", {.body = "moved"});

  HttpResponse response = CurlHttpClient().send(requestTo(server.url("/old")));

  EXPECT_EQ(response.status, 302);
  EXPECT_THAT(response.header("location"), Optional(std::string("/new")));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/old");
}

TEST(HttpClientIntegrationTest, ResponseOverTheSizeCapIsTooLarge) {
  TestHttpServer server;
  server.script("GET", "/small", {.body = std::string(1000, 's')});
  server.script("GET", "/big-body", {.body = std::string(8192, 'b')});
  server.script("GET", "/big-header", {.headers = {{"X-Filler", std::string(8192, 'h')}}});
  CurlHttpClient client(4096);

  EXPECT_EQ(client.send(requestTo(server.url("/small"))).body.size(), 1000u);
  expectFailure(client, requestTo(server.url("/big-body")), Kind::TooLarge);
  expectFailure(client, requestTo(server.url("/big-header")), Kind::TooLarge);
}

// A body streamed to a reader is not held against the cap; the reader can
// end the exchange, and a server that stops sending is left at the stall
// limit, long before the exchange's own time-out.
TEST(HttpClientIntegrationTest, ABodyReaderTakesAnyLengthCanStopItAndStallsEndIt) {
  TestHttpServer server;
  server.handle("GET", "/big", [](const auto&) { return Answer{.body = std::string(100000, 'b')}; });
  server.script("GET", "/silent", {.body = "late", .delay = 60s});
  CurlHttpClient client(4096);
  std::string received;
  HttpRequest request = requestTo(server.url("/big"));
  request.bodySink = [&](std::string_view piece) {
    received += piece;
    return true;
  };
  EXPECT_EQ(client.send(request).body, "");
  EXPECT_EQ(received, std::string(100000, 'b'));

  request.bodySink = [](std::string_view) { return false; };
  expectFailure(client, request, Kind::TooLarge);

  HttpRequest stalled = requestTo(server.url("/silent"));
  stalled.bodySink = [](std::string_view) { return true; };
  stalled.stallTimeout = 1s;
  const auto started = std::chrono::steady_clock::now();
  expectFailure(client, stalled, Kind::Timeout);
  // Not a measure of speed: the exchange's own time-out would end it after
  // 60 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(HttpClientIntegrationTest, HeaderValueWithLineBreakIsRefusedBeforeSending) {
  TestHttpServer server;
  HttpRequest request{.url = server.url("/api"),
                      .headers = {{"Authorization", "Bearer s3cret\r\nX-Injected: 1"}}};

  expectFailure(CurlHttpClient::shared(), request, Kind::Other);

  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace halvora
