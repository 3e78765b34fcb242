#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QTimer>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "platform/socketio/ReconnectBackoff.h"

class QWebSocket;

namespace halvora {

struct SocketIoPacket;

// A Socket.IO 5 client of the default namespace over Engine.IO 4, on a
// WebSocket only (no long-polling), text frames only. It lives on the Qt
// thread that made it: every call and every callback happens there.
//
// After connect() it keeps the namespace joined until disconnect(): a
// transport that fails, closes, misses its heartbeat (no ping within the
// ping interval plus the ping time-out) or breaks the protocol is closed
// and opened again after a back-off wait, without limit. TLS is checked as
// QWebSocket checks it (certificate and host name); its errors are never
// ignored.
//
// Callbacks must not destroy the client; they may call its other members.
class SocketIoClient {
 public:
  struct Options {
    ReconnectBackoff::Settings reconnection{};
    // Numbers in [0, 1) for the back-off spread; a seeded generator when empty.
    std::function<double()> random{};
    // Diagnostics for the log: dropped frames, protocol errors, transport
    // failures. May carry server text (the log escapes it).
    std::function<void(std::string_view)> warn{};
    // A PEM file of certificate authorities trusted besides the system's,
    // read at each connection attempt (so a file replaced meanwhile counts).
    // Certificate and host name checks stay on whatever it holds.
    std::optional<std::string> caFile{};
  };

  // The Engine.IO WebSocket URL for a server origin ("https://host" or, for
  // loopback tests, "http://host:port") and the Socket.IO path: wss (ws for
  // http), the path with a trailing "/", "EIO=4&transport=websocket".
  // Nothing for another scheme, a missing host, or an origin with a path,
  // query or fragment.
  static std::optional<QUrl> endpoint(std::string_view origin, std::string_view path);

  // The largest frame taken from any server, whatever its open packet
  // allows: the largest event the agent acts on, with ample room. Larger
  // frames end the transport before they are read into memory.
  static constexpr std::size_t kMaxFrameBytes = 1024 * 1024;

  SocketIoClient(QUrl endpoint, Options options);
  ~SocketIoClient();
  SocketIoClient(const SocketIoClient&) = delete;
  SocketIoClient& operator=(const SocketIoClient&) = delete;

  // The namespace joined (also after each reconnection).
  std::function<void()> onConnect;
  // A joined namespace was lost, or disconnect() left it.
  std::function<void()> onDisconnect;
  // A connection attempt failed (transport error, refused connect) or the
  // server broke the protocol.
  std::function<void(const std::string& message)> onError;
  // A server event with its arguments (an array, possibly empty).
  std::function<void(const std::string& name, const nlohmann::json& arguments)> onEvent;

  // Opens the channel with `auth` as the namespace connect's data unless it
  // is open or opening already; the data is kept for every reconnection.
  void connect(nlohmann::json auth);
  // Leaves the namespace, closes the transport and stops reconnecting.
  void disconnect();
  // Sends an event with no or one argument while joined; dropped otherwise.
  void emitEvent(std::string_view name, const std::optional<nlohmann::json>& argument = std::nullopt);
  bool isConnected() const;

 private:
  enum class State {
    idle,         // not started, or disconnected
    opening,      // WebSocket handshake
    handshaking,  // waiting for the engine's open packet
    joining,      // namespace connect sent
    connected,
    waiting,      // for the next reconnection attempt
  };
  struct SocketDeleter {
    void operator()(QWebSocket* socket) const;
  };

  void open();
  void receive(const QString& text);
  void handle(const SocketIoPacket& packet);
  void transportEnded();
  // Closes the transport and schedules a reconnection; tells the owner.
  void lose(const std::string& reason, bool isError);
  void closeTransport();
  void sendFrame(std::string_view frame);
  void warn(std::string_view message) const;

  const QUrl endpoint_;
  Options options_;
  ReconnectBackoff backoff_;
  nlohmann::json auth_;
  State state_ = State::idle;
  std::unique_ptr<QWebSocket, SocketDeleter> socket_;
  // Before the open packet sets the server's limit, Engine.IO's default;
  // never above kMaxFrameBytes.
  std::size_t maxPayload_;
  // The text of the transport error seen before the transport ended.
  std::string transportError_;
  QTimer heartbeat_;
  QTimer reconnect_;
};

}  // namespace halvora
