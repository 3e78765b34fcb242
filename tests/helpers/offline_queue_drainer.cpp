// Crash-test drainer: drains the chunk outbox in <support folder> by posting
// each chunk's JSON to <upload url>, where a 200 answer means delivered and
// anything else retry. Reports readiness with one byte on stdout once the
// queue is loaded, drains until the queue is empty and exits 0, unless it is
// killed first.
// With <die at>, it kills itself with SIGKILL at that moment of its file
// work, <event>:<n> for the n-th such event of the run:
//   journal:<n>  after a sync of the delivery journal (or of the temporary
//                file that becomes it)
//   fold:<n>     before a rewrite of the queue file takes its place
//   folded:<n>   after it took its place, before the journal is reset
// Usage: offline_queue_drainer <support folder> <upload url> [<die at>]
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/clock/ClockSkewMonitor.h"
#include "core/clock/ServerClock.h"
#include "core/outbox/OfflineQueue.h"
#include "core/outbox/PendingTaskQueue.h"
#include "platform/fs/Syscalls.h"
#include "platform/http/CurlHttpClient.h"

namespace {

using halvora::Syscalls;

std::string dieEvent;
int dieAfter = 0;
int seen = 0;
std::mutex namesLock;
std::map<int, std::string> openNames;

std::string nameOf(int fd) {
  std::lock_guard lock(namesLock);
  const auto found = openNames.find(fd);
  return found == openNames.end() ? std::string() : found->second;
}

void reached(std::string_view event) {
  if (event == dieEvent && ++seen == dieAfter) ::raise(SIGKILL);
}

bool isQueueFile(const char* path) { return std::filesystem::path(path).filename() == "track-queue.json"; }

// The real calls, with the die point's event watched for.
Syscalls dying() {
  Syscalls calls = Syscalls::real();
  calls.open = [](const char* path, int flags, mode_t mode) {
    const int fd = Syscalls::real().open(path, flags, mode);
    if (fd < 0) return fd;
    std::lock_guard lock(namesLock);
    openNames[fd] = std::filesystem::path(path).filename().string();
    return fd;
  };
  calls.fsync = [](int fd) {
    const int result = Syscalls::real().fsync(fd);
    if (result == 0 && nameOf(fd).find("track-queue-delivered") != std::string::npos) reached("journal");
    return result;
  };
  calls.close = [](int fd) {
    std::lock_guard lock(namesLock);
    openNames.erase(fd);
    return Syscalls::real().close(fd);
  };
  calls.rename = [](const char* from, const char* to) {
    if (isQueueFile(to)) reached("fold");
    const int result = Syscalls::real().rename(from, to);
    if (result == 0 && isQueueFile(to)) reached("folded");
    return result;
  };
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace halvora;
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: offline_queue_drainer <support folder> <upload url> [<die at>]\n");
    return 2;
  }
  const Syscalls watched = dying();
  if (argc == 4) {
    const std::string dieAt = argv[3];
    const std::size_t colon = dieAt.find(':');
    dieEvent = dieAt.substr(0, colon);
    dieAfter = std::stoi(dieAt.substr(colon + 1));
    Syscalls::install(&watched);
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

  // Loading may settle the whole queue from a journal: ready either way.
  queue.count();
  if (::write(STDOUT_FILENO, "R", 1) != 1) return 1;
  while (queue.count() > 0) queue.drain(upload);
  return 0;
}
