// Crash-test drainer: drains the chunk outbox in <support folder> by posting
// each chunk's JSON to <upload url>, where a 200 answer means delivered and
// anything else retry. Reports readiness with one byte on stdout once the
// queue is loaded, drains until the queue is empty and exits 0, unless it is
// killed first.
// Usage: offline_queue_drainer <support folder> <upload url>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "platform/http/CurlHttpClient.h"

int main(int argc, char** argv) {
  using namespace halvora;
  if (argc != 3) {
    std::fprintf(stderr, "usage: offline_queue_drainer <support folder> <upload url>\n");
    return 2;
  }
  // Never outlive a test that died before killing us.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);

  const std::filesystem::path folder = argv[1];
  const std::string url = argv[2];
  ClockSkewMonitor monitor(Clock::system());
  ServerClock serverClock(Clock::system(), monitor);
  PendingTaskQueue tasks(folder);
  OfflineQueue queue(folder, Clock::system(), monitor, serverClock, tasks);
  CurlHttpClient http;

  const OfflineQueue::Upload upload = [&](const TrackPayload& chunk) {
    HttpRequest request{
        .method = "POST",
        .url = url,
        .headers = {{"Content-Type", "application/json"}},
        .body = nlohmann::json(chunk).dump(),
        .timeout = std::chrono::seconds(10),
    };
    try {
      return http.send(request).status == 200 ? UploadVerdict::delivered() : UploadVerdict::retry();
    } catch (const TransportError&) {
      return UploadVerdict::retry();
    }
  };

  bool ready = false;
  while (queue.count() > 0) {
    if (!ready) {
      if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
      ready = true;
    }
    queue.drain(upload);
  }
  return 0;
}
