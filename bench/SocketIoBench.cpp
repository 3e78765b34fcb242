// The live channel's frame codec: what each server frame and each play
// announcement costs on the main thread. Run: build/bench/halvora_bench
// --benchmark_filter=SocketIo
#include <benchmark/benchmark.h>

#include <string>

#include "platform/socketio/SocketIoPacket.h"

namespace halvora {
namespace {

// A typical server event: a completed board task with its assignees.
const std::string kSystemEvent =
    R"(42["system:event",{"type":"BOARD_TASK_COMPLETED","payload":{"taskId":5123,"taskTitle":"Ship the release notes",)"
    R"("actor":7,"actorName":"Bo Example","actorDone":true,"completed":false,"assigneeIds":[3,42,77],"total":3,)"
    R"("done":1,"projectTitle":"Web"}}])";

void BM_SocketIoDecodeSystemEvent(benchmark::State& state) {
  for (auto _ : state) {
    SocketIoPacket packet = SocketIoPacket::decode(kSystemEvent);
    benchmark::DoNotOptimize(packet);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSystemEvent.size()));
}
BENCHMARK(BM_SocketIoDecodeSystemEvent);

void BM_SocketIoDecodePing(benchmark::State& state) {
  for (auto _ : state) {
    SocketIoPacket packet = SocketIoPacket::decode("2");
    benchmark::DoNotOptimize(packet);
  }
}
BENCHMARK(BM_SocketIoDecodePing);

void BM_SocketIoEncodeTrackerPlay(benchmark::State& state) {
  const nlohmann::json play = {
      {"projectId", 812}, {"taskId", 5123}, {"projectTitle", "Web"}, {"taskTitle", "Ship the release notes"}};
  for (auto _ : state) {
    std::string frame = SocketIoPacket::encodeEvent("tracker:play", play);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_SocketIoEncodeTrackerPlay);

}  // namespace
}  // namespace halvora
