#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/APIClientHarness.h"
#include "platform/json/JsonFields.h"

// Answers that are broken, huge or never come end in a typed error within
// the request's time-out: never a crash, never a longer wait.
namespace halvora {
namespace {

using namespace std::chrono_literals;
using test::Answer;
using test::APIClientHarness;
using test::numberedSession;

constexpr std::size_t kCap = 1024 * 1024;

// A loopback listener that answers every connection with the same raw bytes
// once the request's head has arrived, then closes it: for answers no HTTP
// server library would send, like a body cut short of its Content-Length.
class RawReplyServer {
 public:
  explicit RawReplyServer(std::string reply) : reply_(std::move(reply)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("raw reply server: cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawReplyServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  RawReplyServer(const RawReplyServer&) = delete;
  RawReplyServer& operator=(const RawReplyServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{.fd = listener_, .events = POLLIN, .revents = 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // The whole request is read first, so closing does not reset the
      // connection under the reply.
      std::string request;
      char buffer[4096];
      std::size_t headEnd = std::string::npos;
      std::size_t wanted = 0;
      for (;;) {
        if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
          headEnd += 4;
          if (auto at = request.find("Content-Length: "); at != std::string::npos && at < headEnd)
            wanted = std::stoul(request.substr(at + 16));
        }
        if (headEnd != std::string::npos && request.size() >= headEnd + wanted) break;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      ::shutdown(connection, SHUT_WR);
      ::close(connection);
    }
  }

  std::string reply_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The outcome of `call`, with the transport error's kind spelled out.
std::string detailedOutcome(const std::function<void()>& call) {
  try {
    call();
    return "ok";
  } catch (const TransportError& e) {
    switch (e.kind()) {
      case TransportError::Kind::Timeout: return "transport timeout";
      case TransportError::Kind::TooLarge: return "transport too large";
      default: return "transport";
    }
  } catch (...) {
    return test::outcome([] { throw; });
  }
}

TEST(APIClientBadRepliesIntegrationTest, BrokenAndHugeAnswers) {
  const std::string huge(kCap + 1, 'x');
  const std::string large = "\"" + std::string(kCap - 4096, 'y') + "\"";  // JSON text just under the cap
  struct Row {
    const char* name;
    Answer answer;
    std::string login;     // outcome of a login so answered
    std::string settings;  // outcome of a protected request so answered
  };
  const Row rows[] = {
      {"not JSON", {.body = "<html>Bad gateway</html>"}, "json", "ok <html>Bad gateway</html>"},
      {"not JSON, 502", {.status = 502, .body = "<html>Bad gateway</html>"}, "http 502", "http 502"},
      {"truncated JSON", {.body = R"({"data":{"access_token":"1|Secr)"}, "json", R"(ok {"data":{"access_token":"1|Secr)"},
      {"binary", {.headers = {{"Content-Type", "application/octet-stream"}}, .body = std::string("\0\xff\x01{", 4)},
       "json", "ok " + std::string("\0\xff\x01{", 4)},
      {"large, under the cap", {.body = large}, "decode", "ok large"},
      {"over the cap", {.body = huge}, "transport too large", "transport too large"},
      {"no answer at all", {.drop = true}, "transport", "transport"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    APIClientHarness h({.maxResponseBytes = kCap});
    h.server.script("POST", "/api/login", row.answer);
    EXPECT_EQ(detailedOutcome([&] { h.client.login("ada", "pw"); }), row.login);
    EXPECT_FALSE(h.client.sessionToken());

    h.client.setSession(numberedSession(1));
    h.server.script("GET", "/api/util/settings", row.answer);
    std::string body;
    std::string result = detailedOutcome([&] { body = h.client.getSettings(); });
    if (result == "ok") result += " " + (body == large ? std::string("large") : body);
    EXPECT_EQ(result, row.settings);
    EXPECT_EQ(h.client.sessionToken(), numberedSession(1).accessToken);
    EXPECT_TRUE(h.forcedLogouts().empty());
  }
}

// A reply nested deeper than any the server sends is refused before it is
// parsed: a hostile one (32 MiB of '[') would otherwise cost gigabytes and
// tens of seconds, and walking the tree could overflow the stack.
TEST(APIClientBadRepliesIntegrationTest, ReplyNestedTooDeepIsUndecodable) {
  const std::size_t depth = JsonFields::kMaxNestingDepth + 1;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  APIClientHarness h;
  h.server.script("POST", "/api/login",
                  {.body = R"({"data":{"access_token":"1|Secret","user":{"id":1,"extra":)" + deep + "}}}"});
  EXPECT_EQ(detailedOutcome([&] { h.client.login("ada", "pw"); }), "json");
  EXPECT_FALSE(h.client.sessionToken());
}

// A body cut short of its announced length is a transport error, for the
// unauthenticated posts and for protected requests alike.
TEST(APIClientBadRepliesIntegrationTest, BodyCutShortOfItsLength) {
  RawReplyServer raw(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n"
      R"({"data":{"access_token":"1|Sec)");
  APIClientHarness h;
  APIClient client{raw.url("/api"), h.http, h.keychain, h.proof, h.skew, h.user, h.clock};
  EXPECT_EQ(detailedOutcome([&] { client.login("ada", "pw"); }), "transport");
  client.setSession(numberedSession(1));
  EXPECT_EQ(detailedOutcome([&] { client.refresh(); }), "transport");
  EXPECT_EQ(detailedOutcome([&] { client.getSettings(); }), "transport");
  EXPECT_EQ(client.sessionToken(), numberedSession(1).accessToken);
}

// A server that takes the request and never answers: every exchange asks
// for the 60-second bound; the test shortens it and the call ends with a
// time-out soon after. A stalled challenge only costs its own time-out: the
// request then goes without a proof.
TEST(APIClientBadRepliesIntegrationTest, StalledServerEndsInTheTimeOut) {
  APIClientHarness h;
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> asked;
  h.http.beforeSend = [&](HttpRequest& request) {
    {
      std::lock_guard lock(mutex);
      asked.push_back(request.timeout);
    }
    request.timeout = 300ms;
  };
  const Answer stalled{.body = "{}", .delay = 60s};
  struct Row {
    const char* name;
    std::function<void()> call;
    const char* path;  // the stalled endpoint
    std::string expected;
  };
  const Row rows[] = {
      {"login", [&] { h.client.login("ada", "pw"); }, "/api/login", "transport timeout"},
      {"refresh", [&] { h.client.refresh(); }, "/api/auth/refresh", "transport timeout"},
      {"protected request", [&] { h.client.getSettings(); }, "/api/util/settings", "transport timeout"},
      {"upload", [&] { h.client.postProtectedMultipart("tracks/screenshot", {}, "f", "a.bin", "x", "image/webp"); },
       "/api/tracks/screenshot", "transport timeout"},
      {"challenge", [&] { h.client.getTasks(7, true); }, "/api/proof/challenge", "ok"},
  };
  h.client.setSession(numberedSession(1));
  h.server.handle("GET", "/api/projects/7/tasks", [](const test::Recorded&) { return Answer{.body = "{}"}; });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    h.server.script("POST", row.path, stalled);
    h.server.script("GET", row.path, stalled);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(detailedOutcome(row.call), row.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
  const auto tasks = h.requestsTo("/api/projects/7/tasks");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_FALSE(tasks[0].header("X-Device-Proof"));
  EXPECT_EQ(h.client.sessionToken(), numberedSession(1).accessToken);
  std::lock_guard lock(mutex);
  ASSERT_FALSE(asked.empty());
  for (auto timeout : asked) EXPECT_EQ(timeout, 60s);
}

}  // namespace
}  // namespace halvora
