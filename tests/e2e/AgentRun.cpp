#include "AgentRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "support/TestPaths.h"

namespace halvora::e2e {

AgentRun::AgentRun(const std::filesystem::path& home, const std::string& display, const std::string& bus,
                   const std::string& systemBus, const Server& server) {
  std::vector<std::string> env = {"DISPLAY=" + display,
                                  "HOME=" + home.string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(),
                                  "XDG_CONFIG_HOME=" + (home / "config").string(),
                                  "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                  "XDG_SESSION_TYPE=x11",
                                  "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                  "DBUS_SYSTEM_BUS_ADDRESS=" + systemBus,
                                  "QT_QPA_PLATFORM=xcb",
                                  "HALVORA_E2E_API_PORT=" + std::to_string(server.apiPort),
                                  "HALVORA_E2E_SOCKET_PORT=" + std::to_string(server.socketPort),
                                  "HALVORA_E2E_CA_FILE=" + server.caFile.string(),
                                  "PATH=/usr/bin:/bin"};
  // Qt's own diagnostics, when the one running the tests asks for them.
  if (const char* rules = std::getenv("QT_LOGGING_RULES")) env.push_back(std::string("QT_LOGGING_RULES=") + rules);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = HALVORA_LOOPBACK_AGENT;
  char* argv[] = {program.data(), nullptr};
  // What it writes to stderr, its restarts' included, stays beside its
  // folders for a failed scenario to keep.
  const std::string errors = (home / kStderrFile).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

void AgentRun::kill(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::optional<int> AgentRun::wait(std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (pid_ > 0) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

}  // namespace halvora::e2e
