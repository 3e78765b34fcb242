#include "platform/socketio/SocketIoClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/QtEventLoop.h"
#include "support/SocketIoTestServer.h"
#include "support/TempDir.h"
#include "support/TestCertificateAuthority.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::runEventsFor;
using test::runEventsUntil;
using test::SocketIoTestServer;
using Clock = std::chrono::steady_clock;

// A client of the npm socket.io server, recording what it reports with the
// time it happened.
struct Harness {
  explicit Harness(SocketIoTestServer& server,
                   ReconnectBackoff::Settings reconnection = {.first = 50ms, .ceiling = 100ms},
                   std::optional<std::string> caFile = std::nullopt)
      : client(*SocketIoClient::endpoint(server.origin(), "/halv-socket/socket.io"),
               {.reconnection = reconnection,
                .warn = [this](std::string_view m) { warnings.emplace_back(m); },
                .caFile = std::move(caFile)}) {
    client.onConnect = [this] { note("connect"); };
    client.onDisconnect = [this] { note("disconnect"); };
    client.onError = [this](const std::string&) { note("error"); };
    client.onEvent = [this](const std::string& name, const json& arguments) { note(name + " " + arguments.dump()); };
  }
  void note(std::string call) {
    calls.push_back(std::move(call));
    times.push_back(Clock::now());
  }
  std::size_t count(std::string_view call) const { return static_cast<std::size_t>(std::ranges::count(calls, call)); }
  // When the n-th (from 0) report of `call` came.
  Clock::time_point when(std::string_view call, std::size_t n) const {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == call && n-- == 0) return times[i];
    }
    return {};
  }

  QCoreApplication& application = test::qtApplication();  // before the client's timers
  std::vector<std::string> calls;
  std::vector<Clock::time_point> times;
  std::vector<std::string> warnings;
  SocketIoClient client;
};

TEST(SocketIoClientIntegrationTest, TalksToTheSocketIoServer) {
  // Pings every 100 ms: staying up for a second shows every one answered.
  SocketIoTestServer server({.pingInterval = 100ms, .pingTimeout = 100ms});
  Harness h(server);
  h.client.connect({{"token", "1|tok"}, {"appVersion", "2.0.8"}});
  ASSERT_TRUE(runEventsUntil([&] { return h.count("connect") == 1 && server.count("connect") == 1; }));
  EXPECT_EQ(server.records("connect").at(0)["connect"], (json{{"token", "1|tok"}, {"appVersion", "2.0.8"}}));

  h.client.emitEvent("tracker:play", json{{"projectId", 42}, {"taskTitle", "Ünï \"q\""}});
  h.client.emitEvent("tracker:pause");
  server.command({{"emit", "system:event"}, {"args", {{{"type", "APP_UPDATE"}}, "second"}}});
  ASSERT_TRUE(runEventsUntil([&] { return server.count("event") == 2 && h.calls.size() == 2; }));
  EXPECT_EQ(server.events("tracker:play"), std::vector<json>{json::array({{{"projectId", 42}, {"taskTitle", "Ünï \"q\""}}})});
  EXPECT_EQ(server.events("tracker:pause"), std::vector<json>{json::array()});
  EXPECT_EQ(h.calls.back(), R"(system:event [{"type":"APP_UPDATE"},"second"])");

  runEventsFor(1s);
  EXPECT_EQ(h.count("disconnect"), 0u);
  EXPECT_EQ(server.count("disconnect"), 0u);

  h.client.disconnect();
  ASSERT_TRUE(runEventsUntil([&] { return server.count("disconnect") == 1; }));
  EXPECT_EQ(server.records("disconnect").at(0)["disconnect"], "client namespace disconnect");
  EXPECT_TRUE(h.warnings.empty()) << ::testing::PrintToString(h.warnings);
}

TEST(SocketIoClientIntegrationTest, TlsServerIsJoinedOnlyWhenItsAuthorityIsTrusted) {
  test::TempDir folder;
  const test::TestCertificateAuthority authority(folder.path());
  SocketIoTestServer server({.authority = &authority});
  {
    SCOPED_TRACE("system roots only");
    Harness h(server);
    h.client.connect({{"token", "1|tok"}});
    ASSERT_TRUE(runEventsUntil([&] { return h.count("error") >= 1; }));
    EXPECT_EQ(h.count("connect"), 0u);
    h.client.disconnect();
  }
  Harness h(server, {.first = 50ms, .ceiling = 100ms}, authority.caFile().string());
  h.client.connect({{"token", "1|tok"}});
  ASSERT_TRUE(runEventsUntil([&] { return h.count("connect") == 1 && server.count("connect") == 1; }));
  EXPECT_EQ(h.count("error"), 0u);
}

TEST(SocketIoClientIntegrationTest, SilentServerIsLeftAndRejoinedAfterTheBackOff) {
  SocketIoTestServer server({.pingInterval = 200ms, .pingTimeout = 100ms});
  Harness h(server, {.first = 100ms, .ceiling = 400ms, .jitter = 0.5});
  h.client.connect({{"token", "t"}});
  ASSERT_TRUE(runEventsUntil([&] { return h.count("connect") == 1; }));

  server.command({{"mute", true}});
  ASSERT_TRUE(runEventsUntil([&] { return h.count("connect") == 2; }));
  ASSERT_EQ(h.count("disconnect"), 1u);
  // The first wait is 100 ms ± 50 %: never shorter.
  EXPECT_GE(h.when("connect", 1) - h.when("disconnect", 0), 50ms);
  EXPECT_EQ(h.count("error"), 0u);
  ASSERT_EQ(h.warnings.size(), 1u);
  EXPECT_EQ(h.warnings[0], "SocketIoClient: no ping from the server within 300 ms");
  h.client.disconnect();
}

TEST(SocketIoClientIntegrationTest, ServerRestartAndRefusedConnectsAreRetried) {
  SocketIoTestServer server;
  Harness h(server);
  h.client.connect({{"token", "t"}});
  ASSERT_TRUE(runEventsUntil([&] { return h.count("connect") == 1; }));

  server.restart();
  ASSERT_TRUE(runEventsUntil([&] { return h.count("connect") == 2; }));
  EXPECT_EQ(h.count("disconnect"), 1u);

  server.command({{"refuse", "unauthorized"}});
  h.client.disconnect();
  h.client.connect({{"token", "refused"}});
  // The server records a refusal before its answer reaches the client, so
  // wait for both sides.
  ASSERT_TRUE(runEventsUntil([&] { return server.count("refused") >= 3 && h.count("error") >= 3; }));
  EXPECT_EQ(h.count("connect"), 2u);
  EXPECT_EQ(server.records("refused").back()["refused"], (json{{"token", "refused"}}));

  server.command({{"refuse", nullptr}});
  ASSERT_TRUE(runEventsUntil([&] { return h.count("connect") == 3; }));
  h.client.disconnect();
}

}  // namespace
}  // namespace halvora
