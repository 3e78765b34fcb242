#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvora {

// One text frame of the live channel: an Engine.IO 4 packet and, inside a
// message, a Socket.IO 5 packet of the default namespace. Frames come from
// the server and are outside input: decoding never throws, it sorts what it
// cannot use into `dropped` (harmless, skipped) and `violation` (the peer
// does not speak the protocol; the transport must close).
struct SocketIoPacket {
  enum class Kind {
    open,          // engine handshake: sid, heartbeat times, frame limit
    close,         // the server closes the engine
    ping,          // heartbeat, answered with kPong
    connect,       // the namespace accepted our connect
    connectError,  // the namespace refused it: `message`
    disconnect,    // the server left the namespace
    event,         // `name` with its `arguments`
    ignored,       // noop, pong, acknowledgement: nothing to do
    dropped,       // unusable but harmless: `problem` says why
    violation,     // not this protocol: `problem` says why
  };

  // The longest heartbeat deadline (interval plus time-out) a timer can run.
  static constexpr std::chrono::milliseconds kMaxHeartbeat{2'147'483'647};

  static constexpr std::string_view kPong = "3";
  static constexpr std::string_view kDisconnect = "41";

  Kind kind = Kind::ignored;
  std::string problem{};
  // open
  std::string sid{};
  std::chrono::milliseconds pingInterval{0};
  std::chrono::milliseconds pingTimeout{0};
  std::size_t maxPayload = 0;
  // connectError
  std::string message{};
  // event: the name and the arguments after it (always an array)
  std::string name{};
  nlohmann::json arguments = nlohmann::json::array();

  static SocketIoPacket decode(std::string_view frame);

  // "40" and the auth object.
  static std::string encodeConnect(const nlohmann::json& auth);
  // "42" and the array of the name and the argument, when there is one.
  static std::string encodeEvent(std::string_view name, const std::optional<nlohmann::json>& argument);

  // The start of a frame for a log line: its first 64 characters, invalid
  // UTF-8 replaced, with the frame's length when it was cut.
  static std::string excerpt(std::string_view frame);
};

}  // namespace halvora
