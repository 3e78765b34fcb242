#include "platform/socketio/SocketIoPacket.h"

#include <gtest/gtest.h>

#include <string>

namespace halvora {
namespace {

using Kind = SocketIoPacket::Kind;
using nlohmann::json;

TEST(SocketIoPacketTest, DecodesEveryFrameKind) {
  struct Case {
    std::string frame;
    Kind kind;
    std::string problem;  // a piece of the problem text, for dropped and violation
  };
  const Case cases[] = {
      {"1", Kind::close, ""},
      {"2", Kind::ping, ""},
      {"3", Kind::ignored, ""},
      {"6", Kind::ignored, ""},
      {"40", Kind::connect, ""},
      {R"(40{"sid":"abc"})", Kind::connect, ""},
      {R"(40/,{"sid":"abc"})", Kind::connect, ""},
      {"41", Kind::disconnect, ""},
      {R"(43[1])", Kind::ignored, ""},
      {R"(44{"message":"unauthorized"})", Kind::connectError, ""},
      {"", Kind::violation, "empty frame"},
      {"9", Kind::violation, "unknown packet type \"9\""},
      {"x42[]", Kind::violation, "unknown packet type"},
      {"4", Kind::violation, "empty message"},
      {R"(49["a"])", Kind::violation, "unknown packet type"},
      {R"(40{"sid":)", Kind::violation, "unreadable connect reply"},
      {R"(44{"message")", Kind::violation, "unreadable connect error"},
      {"5", Kind::dropped, "upgrade"},
      {R"(451-["a",{"_placeholder":true,"num":0}])", Kind::dropped, "binary packet"},
      {R"(46)", Kind::dropped, "binary packet"},
      {R"(42/admin,["system:event",{}])", Kind::dropped, "another namespace"},
      {R"(42["system:event",{)", Kind::dropped, "not JSON"},
      {R"(42[17,{}])", Kind::dropped, "without a name"},
      {R"(42[])", Kind::dropped, "without a name"},
      {R"(42{"type":"X"})", Kind::dropped, "without a name"},
      {R"(42)", Kind::dropped, "not JSON"},
      {R"(42["system:event",)" + std::string(60000, '[') + std::string(60000, ']') + "]", Kind::dropped, "not JSON"},
  };
  for (const Case& c : cases) {
    const SocketIoPacket packet = SocketIoPacket::decode(c.frame);
    EXPECT_EQ(packet.kind, c.kind) << c.frame;
    EXPECT_NE(packet.problem.find(c.problem), std::string::npos) << c.frame << " -> " << packet.problem;
  }
}

TEST(SocketIoPacketTest, EventsKeepTheirArgumentsAndTolerateAnAckId) {
  for (const std::string frame : {R"(42["system:event",{"type":"X"},2])", R"(4217["system:event",{"type":"X"},2])",
                                  R"(42/,["system:event",{"type":"X"},2])"}) {
    const SocketIoPacket packet = SocketIoPacket::decode(frame);
    ASSERT_EQ(packet.kind, Kind::event) << frame;
    EXPECT_EQ(packet.name, "system:event");
    EXPECT_EQ(packet.arguments, json::parse(R"([{"type":"X"},2])"));
  }
  const SocketIoPacket bare = SocketIoPacket::decode(R"(42["tick"])");
  ASSERT_EQ(bare.kind, Kind::event);
  EXPECT_EQ(bare.arguments, json::array());
}

TEST(SocketIoPacketTest, OpenPacketNeedsUsableHeartbeatAndLimit) {
  const SocketIoPacket open = SocketIoPacket::decode(
      R"(0{"sid":"s1","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
  ASSERT_EQ(open.kind, Kind::open);
  EXPECT_EQ(open.sid, "s1");
  EXPECT_EQ(open.pingInterval.count(), 25000);
  EXPECT_EQ(open.pingTimeout.count(), 20000);
  EXPECT_EQ(open.maxPayload, 1000000u);

  struct Case {
    std::string body;
    std::string problem;
  };
  const Case bad[] = {
      {R"({"sid":"s1","pingInterval":25000,"pingTim)", "unreadable open packet"},  // truncated
      {R"([1,2])", "unreadable open packet"},
      {R"({"pingInterval":25000,"pingTimeout":20000,"maxPayload":1})", "incomplete"},
      {R"({"sid":7,"pingInterval":25000,"pingTimeout":20000,"maxPayload":1})", "incomplete"},
      {R"({"sid":"s","pingInterval":"25000","pingTimeout":20000,"maxPayload":1})", "incomplete"},
      {R"({"sid":"s","pingInterval":2.5,"pingTimeout":20000,"maxPayload":1})", "incomplete"},
      {R"({"sid":"s","pingInterval":-1,"pingTimeout":20000,"maxPayload":1})", "incomplete"},
      {R"({"sid":"s","pingInterval":25000,"pingTimeout":20000,"maxPayload":-5})", "incomplete"},
      {R"({"sid":"s","pingInterval":1e300,"pingTimeout":20000,"maxPayload":1})", "incomplete"},
      {R"({"sid":"s","pingInterval":18446744073709551615,"pingTimeout":1,"maxPayload":1})", "incomplete"},
      {R"({"sid":"s","pingInterval":0,"pingTimeout":20000,"maxPayload":1})", "do not fit"},
      {R"({"sid":"s","pingInterval":1000000000000000,"pingTimeout":20000,"maxPayload":1})", "do not fit"},
      {R"({"sid":"s","pingInterval":2147483000,"pingTimeout":648,"maxPayload":1})", "do not fit"},
      {R"({"sid":"s","pingInterval":25000,"pingTimeout":20000,"maxPayload":0})", "no payload"},
  };
  for (const Case& c : bad) {
    const SocketIoPacket packet = SocketIoPacket::decode("0" + c.body);
    EXPECT_EQ(packet.kind, Kind::violation) << c.body;
    EXPECT_NE(packet.problem.find(c.problem), std::string::npos) << c.body << " -> " << packet.problem;
  }
  // The largest deadline a timer runs is still accepted.
  EXPECT_EQ(SocketIoPacket::decode(R"(0{"sid":"s","pingInterval":2147483000,"pingTimeout":647,"maxPayload":1})").kind,
            Kind::open);
}

TEST(SocketIoPacketTest, ConnectErrorMessageInEveryShape) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(44{"message":"unauthorized","data":{"a":1}})", "unauthorized"},
      {R"(44"Not authorized")", "Not authorized"},
      {R"(44{"code":4})", R"({"code":4})"},
      {"44", ""},
  };
  for (const auto& [frame, message] : cases) {
    const SocketIoPacket packet = SocketIoPacket::decode(frame);
    ASSERT_EQ(packet.kind, Kind::connectError) << frame;
    EXPECT_EQ(packet.message, message);
  }
}

TEST(SocketIoPacketTest, EncodesConnectAndEvents) {
  EXPECT_EQ(SocketIoPacket::encodeConnect({{"token", "1|abc"}, {"appVersion", "2.0.8"}}),
            R"(40{"appVersion":"2.0.8","token":"1|abc"})");
  EXPECT_EQ(SocketIoPacket::encodeEvent("tracker:pause", std::nullopt), R"(42["tracker:pause"])");
  EXPECT_EQ(SocketIoPacket::encodeEvent("tracker:play", json{{"projectId", 42}, {"taskTitle", "Ünïcode \"q\""}}),
            R"(42["tracker:play",{"projectId":42,"taskTitle":"Ünïcode \"q\""}])");
  // Text that is not UTF-8 cannot break the frame.
  EXPECT_EQ(SocketIoPacket::encodeEvent("e", json("a\xFF" "b")), "42[\"e\",\"a\xEF\xBF\xBD" "b\"]");
}

TEST(SocketIoPacketTest, ExcerptIsShortAndValid) {
  EXPECT_EQ(SocketIoPacket::excerpt("42[\"x\"]"), "\"42[\"x\"]\"");
  const std::string long_(200, 'a');
  EXPECT_EQ(SocketIoPacket::excerpt(long_), "\"" + std::string(64, 'a') + "\"… (200 bytes)");
  EXPECT_EQ(SocketIoPacket::excerpt("9\xFF"), "\"9\xEF\xBF\xBD\"");
}

}  // namespace
}  // namespace halvora
