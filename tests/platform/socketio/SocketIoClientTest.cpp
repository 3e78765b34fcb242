#include "platform/socketio/SocketIoClient.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/QtEventLoop.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::runEventsFor;
using test::runEventsUntil;

const std::string kGoodOpen = R"(0{"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000})";

TEST(SocketIoClientTest, EndpointFromTheServerOrigin) {
  const std::string query = "/halv-socket/socket.io/?EIO=4&transport=websocket";
  const std::pair<std::string, std::string> cases[] = {
      {"https://live.example.com", "wss://live.example.com" + query},
      {"https://live.example.com/", "wss://live.example.com" + query},
      {"https://live.example.com:8443", "wss://live.example.com:8443" + query},
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080" + query},
      {"wss://live.example.com", ""},
      {"ftp://live.example.com", ""},
      {"https://", ""},
      {"live.example.com", ""},
      {"", ""},
      {"https://live.example.com/base", ""},
      {"https://live.example.com?x=1", ""},
      {"https://user:pw@live.example.com", ""},
      {"https://live example.com", ""},
  };
  for (const auto& [origin, expected] : cases) {
    const auto url = SocketIoClient::endpoint(origin, "/halv-socket/socket.io");
    EXPECT_EQ(url ? url->toString().toStdString() : "", expected) << origin;
  }
}

// A WebSocket server that speaks whatever the test scripts, to play a
// broken or hostile Socket.IO server.
class RawServer {
 public:
  // Called for every new connection (numbered from 0) and every text
  // message the client sends on it.
  std::function<void(QWebSocket&, int)> onConnection = [](QWebSocket&, int) {};
  std::function<void(QWebSocket&, int, const std::string&)> onMessage = [](QWebSocket&, int, const std::string&) {};

  RawServer() : server_("raw", QWebSocketServer::NonSecureMode) {
    test::qtApplication();
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QWebSocketServer::newConnection, &server_, [this] {
      while (QWebSocket* peer = server_.nextPendingConnection()) {
        const int index = static_cast<int>(peers_.size());
        peers_.emplace_back(peer);
        QObject::connect(peer, &QWebSocket::textMessageReceived, peer, [this, peer, index](const QString& text) {
          received.push_back(text.toStdString());
          onMessage(*peer, index, text.toStdString());
        });
        onConnection(*peer, index);
      }
    });
  }

  QUrl endpoint() const {
    return *SocketIoClient::endpoint("http://127.0.0.1:" + std::to_string(server_.serverPort()), "/halv-socket/socket.io");
  }
  int connections() const { return static_cast<int>(peers_.size()); }
  QWebSocket& peer(int index) { return *peers_.at(static_cast<std::size_t>(index)); }

  std::vector<std::string> received;

 private:
  QWebSocketServer server_;
  std::vector<std::unique_ptr<QWebSocket>> peers_;
};

// What a client reported, in order.
struct Recorder {
  std::vector<std::string> calls;
  std::vector<std::string> warnings;

  SocketIoClient::Options options() {
    return {.reconnection = {.first = 20ms, .ceiling = 40ms, .jitter = 0.5},
            .random = [] { return 0.5; },
            .warn = [this](std::string_view message) { warnings.emplace_back(message); }};
  }
  void attach(SocketIoClient& client) {
    client.onConnect = [this] { calls.push_back("connect"); };
    client.onDisconnect = [this] { calls.push_back("disconnect"); };
    client.onError = [this](const std::string& message) { calls.push_back("error " + message); };
    client.onEvent = [this](const std::string& name, const json& arguments) {
      calls.push_back("event " + name + " " + arguments.dump());
    };
  }
  std::size_t count(std::string_view prefix) const {
    std::size_t n = 0;
    for (const std::string& call : calls) n += call.starts_with(prefix);
    return n;
  }
  bool warned(std::string_view piece) const {
    for (const std::string& warning : warnings) {
      if (warning.find(piece) != std::string::npos) return true;
    }
    return false;
  }
};

TEST(SocketIoClientTest, HandshakeHeartbeatEventsAndGoodbye) {
  RawServer server;
  std::string path;
  server.onConnection = [&](QWebSocket& peer, int) {
    path = peer.requestUrl().path().toStdString() + "?" + peer.requestUrl().query().toStdString();
    peer.sendTextMessage(QString::fromStdString(kGoodOpen));
  };
  server.onMessage = [](QWebSocket& peer, int, const std::string& message) {
    if (message.starts_with("40")) {
      peer.sendTextMessage(R"(40{"sid":"n1"})");
      peer.sendTextMessage("2");
      peer.sendTextMessage(R"(42["system:event",{"type":"X"},2])");
    }
  };
  Recorder recorder;
  SocketIoClient client(server.endpoint(), recorder.options());
  recorder.attach(client);
  client.emitEvent("early");  // not joined yet: dropped
  client.connect({{"token", "1|t"}, {"appVersion", "2.0.8"}});

  ASSERT_TRUE(runEventsUntil([&] { return recorder.count("event") == 1; }));
  EXPECT_EQ(path, "/halv-socket/socket.io/?EIO=4&transport=websocket");
  EXPECT_TRUE(client.isConnected());
  client.emitEvent("tracker:play", json{{"projectId", 42}});
  client.emitEvent("tracker:pause");
  client.disconnect();
  EXPECT_FALSE(client.isConnected());
  ASSERT_TRUE(runEventsUntil([&] { return server.received.size() == 5; }));

  EXPECT_EQ(server.received, (std::vector<std::string>{R"(40{"appVersion":"2.0.8","token":"1|t"})", "3",
                                                       R"(42["tracker:play",{"projectId":42}])",
                                                       R"(42["tracker:pause"])", "41"}));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"connect", R"(event system:event [{"type":"X"},2])",
                                                      "disconnect"}));
  runEventsFor(100ms);  // no reconnection after a disconnect
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(recorder.warnings.empty());
}

// Frames from the server are outside input: each kind of bad frame is
// logged and either skipped (the channel stays up) or closes the transport
// as a protocol error, after which the client reconnects. Nothing crashes.
TEST(SocketIoClientTest, HostileFramesAreLoggedAndDroppedOrCloseTheTransport) {
  struct Case {
    const char* name;
    std::string open;     // the first connection's first frame
    std::string frame;    // sent once joined (not when empty)
    bool binary = false;  // send `frame` as a binary message
    bool closes = false;
    std::string warning{};
  };
  const std::string payload(1000, 'a');
  const Case cases[] = {
      {"larger than maxPayload", kGoodOpen, R"(42["x",")" + payload + R"("])", false, true,
       "a frame of 1010 bytes exceeds the limit of 1000"},
      {"binary frame", kGoodOpen, "\x01\x02\x03", true, false, "dropped a binary frame of 3 bytes"},
      {"unknown packet type", kGoodOpen, "9\n[ERROR] forged", false, true, "unknown packet type \"9\n[ERROR] forged\""},
      {"unknown socket.io type", kGoodOpen, R"(48["x"])", false, true, "unknown packet type"},
      {"JSON that does not parse", kGoodOpen, R"(42["system:event",{"type":)", false, false, "event that is not JSON"},
      {"event name not a string", kGoodOpen, R"(42[{"type":"X"}])", false, false, "event without a name"},
      {"event for another namespace", kGoodOpen, R"(42/admin,["x"])", false, false, "another namespace"},
      {"truncated open packet", R"(0{"sid":"s1","pingInterval":25000,"pingTi)", "", false, true,
       "unreadable open packet"},
      {"huge ping interval", R"(0{"sid":"s1","pingInterval":1e15,"pingTimeout":20000,"maxPayload":1000})", "", false,
       true, "incomplete open packet"},
      {"ping interval beyond the timer", R"(0{"sid":"s1","pingInterval":4000000000,"pingTimeout":1,"maxPayload":1000})",
       "", false, true, "do not fit the heartbeat timer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server;
    server.onConnection = [&](QWebSocket& peer, int index) {
      peer.sendTextMessage(QString::fromStdString(index == 0 ? c.open : kGoodOpen));
    };
    server.onMessage = [&](QWebSocket& peer, int index, const std::string& message) {
      if (!message.starts_with("40")) return;
      peer.sendTextMessage(R"(40{"sid":"n"})");
      if (index == 0 && !c.frame.empty()) {
        if (c.binary) {
          peer.sendBinaryMessage(QByteArray::fromStdString(c.frame));
        } else {
          peer.sendTextMessage(QString::fromStdString(c.frame));
        }
      }
      peer.sendTextMessage(R"(42["after"])");
    };
    Recorder recorder;
    SocketIoClient client(server.endpoint(), recorder.options());
    recorder.attach(client);
    client.connect({{"token", "t"}});

    ASSERT_TRUE(runEventsUntil([&] { return recorder.count("event after") == 1; }));
    if (c.closes) {
      EXPECT_EQ(server.connections(), 2);
      EXPECT_EQ(recorder.count("error SocketIoClient: protocol error — "), 1u);
    } else {
      EXPECT_EQ(server.connections(), 1);
      EXPECT_EQ(recorder.count("error"), 0u);
    }
    EXPECT_TRUE(client.isConnected());
    if (!c.warning.empty()) {
      EXPECT_TRUE(recorder.warned(c.warning)) << ::testing::PrintToString(recorder.warnings);
    }
  }
}

// An open packet cannot raise the frame limit past the client's own: a
// larger frame ends the transport unread, and the client comes back.
TEST(SocketIoClientTest, TheServerCannotRaiseTheFrameLimitPastTheClientsOwn) {
  RawServer server;
  server.onConnection = [](QWebSocket& peer, int) {
    peer.sendTextMessage(R"(0{"sid":"s1","pingInterval":25000,"pingTimeout":20000,"maxPayload":100000000})");
  };
  const QString big = QString::fromStdString(R"(42["big",")" + std::string(SocketIoClient::kMaxFrameBytes, 'a') + R"("])");
  server.onMessage = [&](QWebSocket& peer, int index, const std::string& message) {
    if (!message.starts_with("40")) return;
    peer.sendTextMessage(R"(40{"sid":"n"})");
    if (index == 0) peer.sendTextMessage(big);
    peer.sendTextMessage(R"(42["after"])");
  };
  Recorder recorder;
  SocketIoClient client(server.endpoint(), recorder.options());
  recorder.attach(client);
  client.connect({{"token", "t"}});

  ASSERT_TRUE(runEventsUntil([&] { return server.connections() == 2 && client.isConnected(); }));
  EXPECT_EQ(recorder.count("event big"), 0u);
  EXPECT_TRUE(recorder.warned("connection lost")) << ::testing::PrintToString(recorder.warnings);
}

TEST(SocketIoClientTest, DropsAndRefusalsReconnectUntilDisconnected) {
  RawServer server;
  int refusals = 2;
  server.onConnection = [](QWebSocket& peer, int) { peer.sendTextMessage(QString::fromStdString(kGoodOpen)); };
  server.onMessage = [&](QWebSocket& peer, int index, const std::string& message) {
    if (!message.starts_with("40")) return;
    if (refusals-- > 0) {
      peer.sendTextMessage(R"(44{"message":"unauthorized"})");
    } else if (index == 2) {
      peer.sendTextMessage(R"(40{"sid":"n"})");
      peer.sendTextMessage("41");  // the server leaves the namespace
    } else if (index == 3) {
      peer.sendTextMessage(R"(40{"sid":"n"})");
      peer.sendTextMessage("1");  // the server closes the engine
    } else if (index == 4) {
      peer.sendTextMessage(R"(40{"sid":"n"})");
      peer.close();  // the transport ends
    } else {
      peer.sendTextMessage(R"(40{"sid":"n"})");
    }
  };
  Recorder recorder;
  SocketIoClient client(server.endpoint(), recorder.options());
  recorder.attach(client);
  client.connect({{"token", "t"}});

  ASSERT_TRUE(runEventsUntil([&] { return recorder.count("connect") == 4; }));
  client.disconnect();
  runEventsFor(100ms);
  EXPECT_EQ(server.connections(), 6);
  const std::vector<std::string> expected = {
      "error SocketIoClient: the server refused the connect — unauthorized",
      "error SocketIoClient: the server refused the connect — unauthorized",
      "connect", "disconnect",  // left the namespace
      "connect", "disconnect",  // closed the engine
      "connect", "disconnect",  // transport closed
      "connect", "disconnect",  // disconnect()
  };
  EXPECT_EQ(recorder.calls, expected);
}

TEST(SocketIoClientTest, UnreachableServerIsAnErrorPerAttempt) {
  quint16 port;
  {
    RawServer gone;
    port = static_cast<quint16>(gone.endpoint().port());
  }
  Recorder recorder;
  SocketIoClient client(*SocketIoClient::endpoint("http://127.0.0.1:" + std::to_string(port), "/p"), recorder.options());
  recorder.attach(client);
  client.connect({});
  ASSERT_TRUE(runEventsUntil([&] { return recorder.count("error SocketIoClient: connection lost — ") >= 3; }));
  EXPECT_EQ(recorder.count("connect"), 0u);
  client.disconnect();
}

}  // namespace
}  // namespace halvora
