// What a backlog of full chunks costs to deliver: 1,000 chunks of 600 s
// (10 minute buckets, 20 applications, 30 pages), and 100 for the growth,
// drained through the chunk outbox and the sync service against the loopback API server, which checks
// the device proof of every request. Reports chunks per second and the bytes
// the outbox writes to disk (every write call counted through the syscall
// table), which grow with the square of the backlog because the whole queue
// file is rewritten after each delivered chunk.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/APIClient.h"
#include "core/session/CurrentUserContext.h"
#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingIdleQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "core/report/ErrorReporter.h"
#include "core/secure/DeviceProof.h"
#include "core/secure/KeychainStore.h"
#include "core/sync/SyncService.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/Syscalls.h"
#include "platform/http/CurlHttpClient.h"
#include "support/FakeClock.h"
#include "support/FakeSecretBackend.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/TestApiServer.h"
#include "support/TestExecutor.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

std::string twoDigits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// A full chunk as the tracker cuts it: ten minute buckets, twenty
// applications and thirty pages with their titles.
TrackPayload fullChunk(int n) {
  const std::string hour = "2026-01-15 0" + std::to_string(n % 10) + ":";
  TrackPayload chunk{.projectId = 31,
                     .taskId = 4711,
                     .startedAt = hour + "40:00",
                     .endedAt = hour + "50:00",
                     .timeInSeconds = 600,
                     .totalTime = 600,
                     .mouseCounts = 412,
                     .keyboardCounts = 388,
                     .tracked = 600,
                     .inputTracked = 571,
                     .overall = 600,
                     .trackingSessionId = "5f0c1e9a-3b7d-4c55-9e61-0a2f7d8b" + std::to_string(1000 + n),
                     .prevHash = std::string(64, 'a'),
                     .chunkHash = std::string(64, 'b')};
  std::vector<MinuteBucketPayload> minutes;
  for (int m = 0; m < 10; ++m) {
    minutes.push_back({.startedAt = hour + twoDigits(40 + m) + ":00",
                       .endedAt = hour + twoDigits(41 + m) + ":00",
                       .keyboard = 39,
                       .mouse = 41,
                       .overall = 60,
                       .tracked = 60,
                       .inputTracked = 57,
                       .totalTime = 60});
  }
  std::vector<TrackApp> apps;
  for (int a = 0; a < 20; ++a) {
    apps.push_back({.appName = "org.example.App" + std::to_string(a),
                    .name = "Application " + std::to_string(a),
                    .seconds = 30,
                    .url = "https://docs.example.com/space/" + std::to_string(a)});
  }
  std::vector<TrackUrl> urls;
  for (int u = 0; u < 30; ++u) {
    urls.push_back({.appName = "Firefox",
                    .name = "docs.example.com",
                    .website = "https://docs.example.com",
                    .url = "https://docs.example.com/space/project/page-" + std::to_string(u) + "?tab=history",
                    .seconds = 20,
                    .title = "Quarterly planning notes, section " + std::to_string(u) + " — Example Docs"});
  }
  chunk.activityMinutes = std::move(minutes);
  chunk.apps = std::move(apps);
  chunk.urls = std::move(urls);
  return chunk;
}

std::atomic<std::int64_t> bytesWritten{0};
std::atomic<std::int64_t> filesReplaced{0};

// The real calls, with every byte written and every rename counted.
Syscalls countingCalls() {
  Syscalls calls = Syscalls::real();
  calls.write = [](int fd, const void* data, std::size_t size) {
    const ssize_t written = Syscalls::real().write(fd, data, size);
    if (written > 0) bytesWritten += written;
    return written;
  };
  calls.rename = [](const char* from, const char* to) {
    ++filesReplaced;
    return Syscalls::real().rename(from, to);
  };
  return calls;
}

fs::path scratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "halvora-sync-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// state.range(0): the backlog, in chunks.
void BM_SyncDrainFullChunks(benchmark::State& state) {
  const int backlogSize = static_cast<int>(state.range(0));
  const fs::path root = scratchFolder();
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);

  test::FakeClock clock;
  test::RecordingErrorTrackingClient tracker;
  CurrentUserContext reporterUser(clock);
  ErrorReporter::configure({.clock = &clock, .tracker = &tracker, .user = &reporterUser, .loggerUrl = ""});

  test::TestApiServer api(clock);
  std::atomic<int> received{0};
  api.handleProtected("POST", "tracks/batch", [&](const test::TestApiServer::Request&) {
    ++received;
    return test::TestApiServer::Answer{.body = R"({"data":{"items":[{"status":"stored"}],"todaysTime":3600}})"};
  });

  std::vector<TrackPayload> backlog;
  for (int n = 0; n < backlogSize; ++n) backlog.push_back(fullChunk(n));
  const std::string queueText = json(backlog).dump();

  std::int64_t totalBytes = 0;
  std::int64_t totalReplaced = 0;
  std::int64_t totalSettled = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh installation holding the backlog, signed in.
    const fs::path support = root / ("run-" + std::to_string(run++));
    AtomicFile::write(queueText, support / "track-queue.json");
    test::FakeSecretBackend secrets;
    test::TestExecutor executor(clock);
    std::unique_ptr<DeviceProof> proof;
    KeychainStore keychain(secrets, executor, support, [&] { return proof->fallbackEncryptionKey(); });
    proof = std::make_unique<DeviceProof>(keychain, support, clock);
    ClockSkewMonitor skew(Clock::system());
    CurrentUserContext user(clock);
    CurlHttpClient http;
    APIClient client(api.baseUrl(), http, keychain, *proof, skew, user, clock);
    api.registerDeviceKey(proof->credentials().publicKeyB64Url);
    const test::TestApiServer::IssuedSession issued = api.startSession();
    client.setSession(Session{.accessToken = issued.accessToken, .refreshToken = issued.refreshToken, .userId = 7});
    PendingTaskQueue tasks(support, clock);
    ServerClock serverClock(clock, skew);
    OfflineQueue chunks(support, clock, skew, serverClock, tasks);
    PendingIdleQueue idleReports(support, client, user, tasks, clock);
    SyncService sync(client, chunks, idleReports, tasks, skew, clock);
    std::int64_t settled = 0;
    sync.onServerToday = [&](std::int64_t) { ++settled; };
    if (chunks.count() != static_cast<std::size_t>(backlogSize)) {
      state.SkipWithError("backlog not loaded");
      break;
    }
    const Syscalls counting = countingCalls();
    bytesWritten = 0;
    filesReplaced = 0;
    received = 0;
    Syscalls::install(&counting);
    state.ResumeTiming();

    sync.flush();

    state.PauseTiming();
    Syscalls::install(nullptr);
    totalBytes += bytesWritten;
    totalReplaced += filesReplaced;
    totalSettled += settled;
    // One request per chunk, each answered stored.
    const bool drained = chunks.count() == 0 && settled == backlogSize && received == backlogSize;
    std::error_code ignored;
    fs::remove_all(support, ignored);
    if (!drained) {
      state.SkipWithError(
          ("backlog not drained: " + std::to_string(chunks.count()) + " left, " + std::to_string(settled) + " settled")
              .c_str());
      break;
    }
    state.ResumeTiming();
  }

  const double iterations = static_cast<double>(state.iterations());
  state.counters["chunks_per_s"] = benchmark::Counter(static_cast<double>(totalSettled), benchmark::Counter::kIsRate);
  state.counters["disk_MiB_per_drain"] = static_cast<double>(totalBytes) / iterations / (1024.0 * 1024.0);
  state.counters["disk_KiB_per_chunk"] = static_cast<double>(totalBytes) / iterations / backlogSize / 1024.0;
  state.counters["file_rewrites_per_drain"] = static_cast<double>(totalReplaced) / iterations;
  state.counters["queue_file_KiB_at_start"] = static_cast<double>(queueText.size()) / 1024.0;
  std::error_code ignored;
  fs::remove_all(root, ignored);
}
// 100 beside 1,000 shows how the cost grows with the backlog.
BENCHMARK(BM_SyncDrainFullChunks)->Arg(100)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace halvora
