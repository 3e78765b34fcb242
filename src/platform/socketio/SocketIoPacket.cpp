#include "platform/socketio/SocketIoPacket.h"

#include <cstdint>
#include <utility>

#include "platform/json/JsonFields.h"
#include "platform/text/Utf8.h"

namespace halvora {
namespace {

using Kind = SocketIoPacket::Kind;
using nlohmann::json;

SocketIoPacket withProblem(Kind kind, std::string problem) {
  SocketIoPacket packet;
  packet.kind = kind;
  packet.problem = std::move(problem);
  return packet;
}

SocketIoPacket ofKind(Kind kind) {
  SocketIoPacket packet;
  packet.kind = kind;
  return packet;
}

// A JSON text, or nothing when it does not parse or nests too deep for the
// recursive walks the events' handlers make.
std::optional<json> parse(std::string_view text) {
  try {
    return JsonFields::parse(text);
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// A non-negative integral member that fits in 63 bits.
std::optional<std::int64_t> count(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  const auto value = it->get<std::int64_t>();
  if (value < 0) return std::nullopt;
  return value;
}

SocketIoPacket decodeOpen(std::string_view frame, std::string_view body) {
  const std::optional<json> handshake = parse(body);
  if (!handshake || !handshake->is_object()) {
    return withProblem(Kind::violation, "unreadable open packet " + SocketIoPacket::excerpt(frame));
  }
  const auto sid = handshake->find("sid");
  const auto interval = count(*handshake, "pingInterval");
  const auto timeout = count(*handshake, "pingTimeout");
  const auto maxPayload = count(*handshake, "maxPayload");
  if (sid == handshake->end() || !sid->is_string() || !interval || !timeout || !maxPayload) {
    return withProblem(Kind::violation, "incomplete open packet " + SocketIoPacket::excerpt(frame));
  }
  // Both are at most INT64_MAX, so the sum cannot overflow unsigned.
  const auto deadline = static_cast<std::uint64_t>(*interval) + static_cast<std::uint64_t>(*timeout);
  if (*interval == 0 || deadline > static_cast<std::uint64_t>(SocketIoPacket::kMaxHeartbeat.count())) {
    return withProblem(Kind::violation, "ping interval " + std::to_string(*interval) + " ms and time-out " +
                                            std::to_string(*timeout) + " ms do not fit the heartbeat timer");
  }
  if (*maxPayload == 0) return withProblem(Kind::violation, "open packet allows no payload");
  SocketIoPacket packet = ofKind(Kind::open);
  packet.sid = sid->get<std::string>();
  packet.pingInterval = std::chrono::milliseconds(*interval);
  packet.pingTimeout = std::chrono::milliseconds(*timeout);
  packet.maxPayload = static_cast<std::size_t>(*maxPayload);
  return packet;
}

SocketIoPacket decodeEvent(std::string_view frame, std::string_view body) {
  std::optional<json> list = parse(body);
  if (!list) return withProblem(Kind::dropped, "event that is not JSON " + SocketIoPacket::excerpt(frame));
  if (!list->is_array() || list->empty() || !list->front().is_string()) {
    return withProblem(Kind::dropped, "event without a name " + SocketIoPacket::excerpt(frame));
  }
  SocketIoPacket packet = ofKind(Kind::event);
  packet.name = list->front().get<std::string>();
  list->erase(list->begin());
  packet.arguments = std::move(*list);
  return packet;
}

SocketIoPacket decodeConnectError(std::string_view frame, std::string_view body) {
  SocketIoPacket packet = ofKind(Kind::connectError);
  if (body.empty()) return packet;
  const std::optional<json> reason = parse(body);
  if (!reason) return withProblem(Kind::violation, "unreadable connect error " + SocketIoPacket::excerpt(frame));
  if (reason->is_string()) {
    packet.message = reason->get<std::string>();
  } else if (reason->is_object() && reason->contains("message") && (*reason)["message"].is_string()) {
    packet.message = (*reason)["message"].get<std::string>();
  } else {
    packet.message = reason->dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return packet;
}

// The Socket.IO packet inside an Engine.IO message: a type digit, for
// binary types an attachment count and "-", an optional namespace ending
// in ",", an optional acknowledgement id, then the JSON payload.
SocketIoPacket decodeMessage(std::string_view frame, std::string_view body) {
  if (body.empty()) return withProblem(Kind::violation, "empty message");
  const char type = body.front();
  body.remove_prefix(1);
  switch (type) {
    case '5':
    case '6':
      return withProblem(Kind::dropped, "binary packet " + SocketIoPacket::excerpt(frame));
    case '3':
      return ofKind(Kind::ignored);
    case '0':
    case '1':
    case '2':
    case '4':
      break;
    default:
      return withProblem(Kind::violation, "unknown packet type " + SocketIoPacket::excerpt(frame));
  }
  if (body.starts_with('/')) {
    const std::size_t comma = body.find(',');
    const std::string_view space = body.substr(0, comma);
    if (space != "/") return withProblem(Kind::dropped, "packet for another namespace " + SocketIoPacket::excerpt(frame));
    body.remove_prefix(comma == std::string_view::npos ? body.size() : comma + 1);
  }
  switch (type) {
    case '0': {
      if (!body.empty() && !parse(body)) {
        return withProblem(Kind::violation, "unreadable connect reply " + SocketIoPacket::excerpt(frame));
      }
      return ofKind(Kind::connect);
    }
    case '1':
      return ofKind(Kind::disconnect);
    case '4':
      return decodeConnectError(frame, body);
    default: {
      std::size_t digits = 0;
      while (digits < body.size() && body[digits] >= '0' && body[digits] <= '9') ++digits;
      return decodeEvent(frame, body.substr(digits));
    }
  }
}

}  // namespace

SocketIoPacket SocketIoPacket::decode(std::string_view frame) {
  if (frame.empty()) return withProblem(Kind::violation, "empty frame");
  const std::string_view body = frame.substr(1);
  switch (frame.front()) {
    case '0':
      return decodeOpen(frame, body);
    case '1':
      return ofKind(Kind::close);
    case '2':
      return ofKind(Kind::ping);
    case '3':
    case '6':
      return ofKind(Kind::ignored);
    case '4':
      return decodeMessage(frame, body);
    case '5':
      return withProblem(Kind::dropped, "upgrade on a WebSocket-only channel");
    default:
      return withProblem(Kind::violation, "unknown packet type " + excerpt(frame));
  }
}

std::string SocketIoPacket::encodeConnect(const json& auth) {
  return "40" + auth.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string SocketIoPacket::encodeEvent(std::string_view name, const std::optional<json>& argument) {
  json list = json::array({name});
  if (argument) list.push_back(*argument);
  return "42" + list.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string SocketIoPacket::excerpt(std::string_view frame) {
  constexpr std::size_t kShown = 64;
  const std::string valid = Utf8::replaceInvalid(frame);
  const std::string_view start = Utf8::firstCodePoints(valid, kShown);
  std::string text = "\"" + std::string(start) + "\"";
  if (start.size() < valid.size()) text += "… (" + std::to_string(frame.size()) + " bytes)";
  return text;
}

}  // namespace halvora
