#include "app/services/socket/SocketService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/services/socket/SocketServiceHarness.h"
#include "support/LogWatch.h"
#include "support/QtEventLoop.h"
#include "support/SocketIoTestServer.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::SocketIoTestServer;
using Calls = std::vector<std::string>;

// The service against the npm socket.io server, its main executor pumped
// together with the Qt event loop.
struct Harness : test::SocketServiceHarness {
  explicit Harness(SocketIoTestServer& server, test::APIClientHarness::Options api = {},
                   ReconnectBackoff::Settings reconnection = {.first = 50ms, .ceiling = 100ms})
      : SocketServiceHarness((test::qtApplication(), server.origin()), api, reconnection) {}

  template <class Done>
  bool until(Done&& done, std::chrono::milliseconds timeout = 10s) {
    return test::runEventsUntil(
        [&] {
          h.executor.runUntilIdle();
          return done();
        },
        timeout);
  }
  void runFor(std::chrono::milliseconds span) {
    until([] { return false; }, span);
  }
};

json auth(const std::string& token) { return {{"token", token}, {"appVersion", AppConfig::appVersion()}}; }

TEST(SocketServiceIntegrationTest, PlayIsRememberedAndRepeatedOnEveryConnectWhilePlaying) {
  SocketIoTestServer server;
  Harness h(server);
  h.service->emitPlay(42, std::nullopt, std::nullopt, std::nullopt);  // no channel yet: only remembered
  h.service->connect("1|tok");
  ASSERT_TRUE(h.until([&] { return server.events("tracker:play").size() == 1; }));
  EXPECT_EQ(server.records("connect").at(0)["connect"], auth("1|tok"));
  EXPECT_EQ(server.events("tracker:play").at(0), json::array({{{"projectId", 42}}}));
  ASSERT_TRUE(h.until([&] { return h.count("connection true") == 1; }));

  server.restart();
  ASSERT_TRUE(h.until([&] { return server.events("tracker:play").size() == 2; }));
  EXPECT_EQ(server.events("tracker:play").at(1), json::array({{{"projectId", 42}}}));
  ASSERT_TRUE(h.until([&] { return h.count("connection true") == 2; }));
  EXPECT_EQ(h.take(), (Calls{"connection true", "connection false", "connection true"}));

  h.service->emitPause();
  ASSERT_TRUE(h.until([&] { return server.events("tracker:pause").size() == 1; }));
  EXPECT_EQ(server.events("tracker:pause").at(0), json::array());
  server.restart();
  ASSERT_TRUE(h.until([&] { return h.count("connection true") == 1; }));
  h.runFor(200ms);
  EXPECT_EQ(server.events("tracker:play").size(), 2u);  // paused: nothing re-sent

  h.service->emitPlay(7, 9, "Web", "Ship");
  ASSERT_TRUE(h.until([&] { return server.events("tracker:play").size() == 3; }));
  EXPECT_EQ(server.events("tracker:play").at(2),
            json::array({{{"projectId", 7}, {"taskId", 9}, {"projectTitle", "Web"}, {"taskTitle", "Ship"}}}));
  h.service->disconnect();
  // Only the last server lived to see a client leave.
  ASSERT_TRUE(h.until([&] { return server.count("disconnect") == 1; }));
  EXPECT_EQ(server.records("disconnect").at(0)["disconnect"], "client namespace disconnect");
}

TEST(SocketServiceIntegrationTest, TokenRotationAndASecondConnectKeepOneClient) {
  SocketIoTestServer server;
  Harness h(server);
  h.service->connect("1|a");
  ASSERT_TRUE(h.until([&] { return server.count("connect") == 1 && h.count("connection true") == 1; }));

  test::LogWatch log("Socket auth token rotated");
  h.service->updateToken("1|a");  // the same token: nothing happens
  h.runFor(200ms);
  EXPECT_EQ(server.count("connect"), 1u);
  EXPECT_EQ(server.count("disconnect"), 0u);

  h.service->updateToken("2|b");
  ASSERT_TRUE(h.until([&] { return server.count("connect") == 2; }));
  EXPECT_EQ(server.records("connect").at(1)["connect"], auth("2|b"));
  EXPECT_EQ(server.count("disconnect"), 1u);
  EXPECT_EQ(log.entries(),
            std::vector<std::string>{"INFO Socket auth token rotated — reconnecting with the fresh token"});

  // A second connect while connected: the same client, which joins with the
  // new token the next time it connects; one set of handlers.
  h.service->connect("3|c");
  h.runFor(200ms);
  EXPECT_EQ(server.count("connect"), 2u);
  server.restart();
  ASSERT_TRUE(h.until([&] { return server.count("connect") == 3; }));
  EXPECT_EQ(server.records("connect").at(2)["connect"], auth("3|c"));
  server.command({{"emit", "system:event"}, {"args", {{{"type", "PROJECT_ASSIGNED"}}}}});
  ASSERT_TRUE(h.until([&] { return h.count("refresh") == 1; }));
  h.runFor(200ms);
  EXPECT_EQ(server.count("connect"), 3u);
  EXPECT_EQ(h.take(), (Calls{"connection true", "connection false", "connection true", "connection false",
                             "connection true", "refresh"}));
  h.service->disconnect();
}

TEST(SocketServiceIntegrationTest, SystemEventReachesTheDispatchWithItsFirstArgumentOnly) {
  SocketIoTestServer server;
  Harness h(server);
  h.service->connect("1|tok");
  ASSERT_TRUE(h.until([&] { return h.count("connection true") == 1; }));
  server.command({{"emit", "other:event"}, {"args", {{{"type", "APP_UPDATE"}}}}});
  server.command({{"emit", "system:event"},
                  {"args", {{{"type", "PROJECT_ASSIGNED"}, {"title", "New"}, {"body", "Web\n[ERROR] forged"}},
                            {{"type", "APP_UPDATE"}}}}});
  server.command({{"emit", "system:event"}, {"args", json::array()}});
  ASSERT_TRUE(h.until([&] { return h.count("refresh") == 1; }));
  h.runFor(200ms);
  // Server text reaches the callbacks unchanged.
  EXPECT_EQ(h.take(), (Calls{"connection true", "refresh", "notify PROJECT_ASSIGNED|New|Web\n[ERROR] forged|-"}));
  h.service->disconnect();
}

TEST(SocketServiceIntegrationTest, RefusedConnectsProbeTheSessionAtMostOncePerMinute) {
  SocketIoTestServer server;
  Harness h(server, {.server = test::APIClientHarness::Server::verifying},
            {.first = 20ms, .ceiling = 40ms});
  // A session whose refresh token the API server does not know: every
  // probe is refused.
  h.h.client.setSession(test::numberedSession(1));
  const auto probes = [&] { return h.h.requestsTo("/api/auth/refresh").size(); };
  server.command({{"refuse", "unauthorized"}});
  test::LogWatch log("Socket-error probe");

  h.service->connect("1|AccessSecret1");
  ASSERT_TRUE(h.until([&] { return h.count("takeover") == 1 && server.count("refused") >= 4; }));
  EXPECT_EQ(probes(), 1u);
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN Socket-error probe: refresh definitively rejected — session "
                                                    "dead (missed takeover?), logging out gracefully"});

  // Exactly 60 s later: not yet.
  h.h.clock.advance(60s);
  std::size_t refused = server.count("refused");
  ASSERT_TRUE(h.until([&] { return server.count("refused") >= refused + 3; }));
  EXPECT_EQ(probes(), 1u);
  // 61 s: the next error probes again.
  h.h.clock.advance(1s);
  ASSERT_TRUE(h.until([&] { return h.count("takeover") == 2; }));
  EXPECT_EQ(probes(), 2u);

  // Without a token there is nothing to probe.
  h.service->updateToken("");
  h.h.clock.advance(120s);
  refused = server.count("refused");
  ASSERT_TRUE(h.until([&] { return server.count("refused") >= refused + 3; }));
  EXPECT_EQ(server.records("refused").back()["refused"], auth(""));
  EXPECT_EQ(probes(), 2u);
  EXPECT_EQ(h.count("connection true"), 0u);
  h.service->disconnect();
}

TEST(SocketServiceIntegrationTest, SilentServerIsReportedDownAndRejoinedAfterTheBackOff) {
  SocketIoTestServer server({.pingInterval = 200ms, .pingTimeout = 100ms});
  Harness h(server, {}, {.first = 100ms, .ceiling = 400ms});
  h.service->connect("1|tok");
  h.service->emitPlay(42, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(h.until([&] { return h.count("connection true") == 1; }));

  using Steady = std::chrono::steady_clock;
  Steady::time_point down{};
  Steady::time_point up{};
  h.service->onConnectionChange = [&](bool connected) { (connected ? up : down) = Steady::now(); };
  test::LogWatch log("SocketIoClient: ");
  server.command({{"mute", true}});
  ASSERT_TRUE(h.until([&] { return up != Steady::time_point{}; }));
  ASSERT_NE(down, Steady::time_point{});
  // Back after 100 ms ± 50 %: never sooner.
  EXPECT_GE(up - down, 50ms);
  ASSERT_TRUE(h.until([&] { return server.events("tracker:play").size() == 2; }));
  EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN SocketIoClient: no ping from the server within 300 ms"});
  h.service->disconnect();
}

}  // namespace
}  // namespace halvora
