// The stand-in organisation server's live channel as the agent's client
// meets it: TLS trusted only through the stand-in's authority, and every
// event it receives written down in order, without the access token.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/socketio/SocketIoClient.h"
#include "support/JsonLinesFile.h"
#include "support/QtEventLoop.h"
#include "support/StandInProcess.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using nlohmann::json;

TEST(StandInLiveChannelIntegrationTest, RecordsTheJoinAndEveryEventInOrder) {
  test::qtApplication();
  test::TempDir folder;
  test::StandInProcess server(folder.path());
  SocketIoClient client(*SocketIoClient::endpoint(server.ready()["socket"].get<std::string>(), "/halv-socket/socket.io"),
                        {.caFile = server.ready()["ca"].get<std::string>()});
  bool joined = false;
  client.onConnect = [&] { joined = true; };
  client.connect({{"token", "5|secret-part"}, {"appVersion", "2.0.8"}});
  ASSERT_TRUE(test::runEventsUntil([&] { return joined; }));

  client.emitEvent("tracker:play", json{{"projectId", 1}, {"taskId", 11}});
  client.emitEvent("tracker:pause");
  const auto recorded = [&] { return test::JsonLinesFile::read(folder / "socket.jsonl"); };
  const auto eventCount = [&] {
    int events = 0;
    for (const json& record : recorded()) events += record.contains("event") ? 1 : 0;
    return events;
  };
  ASSERT_TRUE(test::runEventsUntil([&] { return eventCount() == 2; }));

  std::vector<std::string> seen;
  for (const json& record : recorded()) {
    if (record.contains("connect")) seen.push_back("connect " + record["connect"].dump());
    if (record.contains("event")) seen.push_back(record["event"].get<std::string>() + " " + record["args"].dump());
  }
  EXPECT_THAT(seen, ::testing::ElementsAre(R"(connect {"appVersion":"2.0.8","token":"5|…"})",
                                           R"(tracker:play [{"projectId":1,"taskId":11}])", "tracker:pause []"));
  client.disconnect();
}

}  // namespace
}  // namespace halvora
