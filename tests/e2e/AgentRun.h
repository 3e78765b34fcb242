#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace halvora::e2e {

// One run of the loopback agent with its own per-user folders under `home`,
// on `display`, the session bus at `bus` and the system bus at `systemBus`.
// Killed when the object goes.
class AgentRun {
 public:
  AgentRun(const std::filesystem::path& home, const std::string& display, const std::string& bus,
           const std::string& systemBus);
  ~AgentRun() { kill(SIGKILL); }
  AgentRun(const AgentRun&) = delete;
  AgentRun& operator=(const AgentRun&) = delete;

  pid_t pid() const { return pid_; }
  // Sends `signal` and waits for the end.
  void kill(int signal);

 private:
  pid_t pid_ = -1;
};

}  // namespace halvora::e2e
