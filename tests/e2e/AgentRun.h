#pragma once

#include <sys/types.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace halvora::e2e {

// One run of the loopback agent with its own per-user folders under `home`,
// on `display`, the session bus at `bus` and the system bus at `systemBus`,
// talking to the stand-in on `apiPort` and `socketPort` whose authority is
// `caFile`. Killed when the object goes. Its stderr goes to `kStderrFile`
// in `home`.
class AgentRun {
 public:
  static constexpr const char* kStderrFile = "agent-stderr.log";
  struct Server {
    int apiPort = 0;
    int socketPort = 0;
    std::filesystem::path caFile;
  };

  AgentRun(const std::filesystem::path& home, const std::string& display, const std::string& bus,
           const std::string& systemBus, const Server& server);
  ~AgentRun() { kill(SIGKILL); }
  AgentRun(const AgentRun&) = delete;
  AgentRun& operator=(const AgentRun&) = delete;

  pid_t pid() const { return pid_; }
  // Sends `signal` and waits for the end.
  void kill(int signal);
  // Its wait status once it ends by itself within `limit`; nothing when it
  // still runs then.
  std::optional<int> wait(std::chrono::milliseconds limit);

 private:
  pid_t pid_ = -1;
};

}  // namespace halvora::e2e
