// What a backlog of full chunks costs to deliver: 100, 1,000 and 5,000
// chunks of 600 s (10 minute buckets, 20 applications, 30 pages), drained
// through the chunk outbox and the sync service against the loopback API
// server, which checks the device proof of every request. Reports chunks per
// second and the bytes the outbox writes to disk (every write call counted
// through the syscall table). Beside it, the floor of such a drain: the same
// request per chunk, each followed by one small record appended to a file and
// synced. The folder is below $TMPDIR (ext4 or tmpfs, as the run chooses).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <optional>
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

// A fresh installation over `support`, signed in to `api`.
struct Installation {
  Installation(const fs::path& support, test::TestApiServer& api, test::FakeClock& clock)
      : executor(clock),
        keychain(secrets, executor, support, [this] { return proof->fallbackEncryptionKey(); }),
        proof(std::make_unique<DeviceProof>(keychain, support, clock)),
        skew(Clock::system()),
        user(clock),
        client(api.baseUrl(), http, keychain, *proof, skew, user, clock),
        tasks(support, clock),
        serverClock(clock, skew),
        chunks(support, clock, skew, serverClock, tasks),
        idleReports(support, client, user, tasks, clock),
        sync(client, chunks, idleReports, tasks, skew, clock) {
    api.registerDeviceKey(proof->credentials().publicKeyB64Url);
    const test::TestApiServer::IssuedSession issued = api.startSession();
    client.setSession(Session{.accessToken = issued.accessToken, .refreshToken = issued.refreshToken, .userId = 7});
  }

  test::FakeSecretBackend secrets;
  test::TestExecutor executor;
  KeychainStore keychain;
  std::unique_ptr<DeviceProof> proof;
  ClockSkewMonitor skew;
  CurrentUserContext user;
  CurlHttpClient http;
  APIClient client;
  PendingTaskQueue tasks;
  ServerClock serverClock;
  OfflineQueue chunks;
  PendingIdleQueue idleReports;
  SyncService sync;
};

// The run's scratch folder, the reporter and the loopback server counting
// what it stored.
struct DrainRig {
  DrainRig() : root(scratchFolder()), api(clock) {
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ErrorReporter::configure({.clock = &clock, .tracker = &tracker, .user = &reporterUser, .loggerUrl = ""});
    api.handleProtected("POST", "tracks/batch", [this](const test::TestApiServer::Request&) {
      ++received;
      return test::TestApiServer::Answer{.body = R"({"data":{"items":[{"status":"stored"}],"todaysTime":3600}})"};
    });
  }
  ~DrainRig() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  fs::path root;
  test::FakeClock clock;
  test::RecordingErrorTrackingClient tracker;
  CurrentUserContext reporterUser{clock};
  test::TestApiServer api;
  std::atomic<int> received{0};
};

std::vector<TrackPayload> backlogOf(int size) {
  std::vector<TrackPayload> backlog;
  for (int n = 0; n < size; ++n) backlog.push_back(fullChunk(n));
  return backlog;
}

// state.range(0): the backlog, in chunks.
void BM_SyncDrainFullChunks(benchmark::State& state) {
  const int backlogSize = static_cast<int>(state.range(0));
  DrainRig rig;
  const std::string queueText = json(backlogOf(backlogSize)).dump();

  std::int64_t totalBytes = 0;
  std::int64_t totalReplaced = 0;
  std::int64_t totalSettled = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh installation holding the backlog, signed in.
    const fs::path support = rig.root / ("run-" + std::to_string(run++));
    AtomicFile::write(queueText, support / "track-queue.json");
    std::optional<Installation> app;
    app.emplace(support, rig.api, rig.clock);
    std::int64_t settled = 0;
    app->sync.onServerToday = [&](std::int64_t) { ++settled; };
    if (app->chunks.count() != static_cast<std::size_t>(backlogSize)) {
      state.SkipWithError("backlog not loaded");
      break;
    }
    const Syscalls counting = countingCalls();
    bytesWritten = 0;
    filesReplaced = 0;
    rig.received = 0;
    Syscalls::install(&counting);
    state.ResumeTiming();

    app->sync.flush();

    state.PauseTiming();
    Syscalls::install(nullptr);
    totalBytes += bytesWritten;
    totalReplaced += filesReplaced;
    totalSettled += settled;
    // One request per chunk, each answered stored.
    const std::size_t left = app->chunks.count();
    const bool drained = left == 0 && settled == backlogSize && rig.received == backlogSize;
    app.reset();
    std::error_code ignored;
    fs::remove_all(support, ignored);
    if (!drained) {
      state.SkipWithError(
          ("backlog not drained: " + std::to_string(left) + " left, " + std::to_string(settled) + " settled").c_str());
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
}
// 100, 1,000 and 5,000 show how the cost grows with the backlog.
BENCHMARK(BM_SyncDrainFullChunks)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: per chunk the same request the sync service makes, then one
// 17-byte record appended to a file and synced.
void BM_SyncDrainFloor(benchmark::State& state) {
  const int backlogSize = static_cast<int>(state.range(0));
  DrainRig rig;
  const std::vector<TrackPayload> backlog = backlogOf(backlogSize);
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path support = rig.root / ("floor-" + std::to_string(run++));
    std::optional<Installation> app;
    app.emplace(support, rig.api, rig.clock);
    const int fd = ::open((support / "appended").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    rig.received = 0;
    state.ResumeTiming();

    for (const TrackPayload& chunk : backlog) {
      app->client.postProtected("tracks/batch", json{{"tracks", json::array({json(chunk)})}}, true);
      if (::write(fd, "0123456789abcdef\n", 17) != 17 || ::fdatasync(fd) != 0) std::abort();
    }

    state.PauseTiming();
    ::close(fd);
    const bool sent = rig.received == backlogSize;
    app.reset();
    std::error_code ignored;
    fs::remove_all(support, ignored);
    if (!sent) {
      state.SkipWithError("not every chunk was received");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["chunks_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * backlogSize, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyncDrainFloor)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace halvora
