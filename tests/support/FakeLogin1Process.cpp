#include "support/FakeLogin1Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/ReadLine.h"
#include "support/TestPaths.h"

extern char** environ;

namespace halvora::test {

FakeLogin1Process::FakeLogin1Process(const std::string& systemBus) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    if (!std::string_view(*entry).starts_with("DBUS_SYSTEM_BUS_ADDRESS=")) env.emplace_back(*entry);
  env.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBus);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = std::string(HALVORA_TEST_HELPER_DIR) + "/halvora_fake_login1";
  char* argv[] = {program.data(), nullptr};
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  channel_ = ends[0];
  const std::string line = pid_ > 0 ? readLine(channel_, std::chrono::seconds(10)) : "";
  if (line != "ready") {
    end();
    throw std::runtime_error("halvora_fake_login1 did not get ready: " + line);
  }
}

FakeLogin1Process::~FakeLogin1Process() { end(); }

std::string FakeLogin1Process::send(const std::string& command) {
  const std::string line = command + "\n";
  if (::send(channel_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return {};
  return readLine(channel_, std::chrono::seconds(10));
}

void FakeLogin1Process::end() {
  if (channel_ >= 0) ::close(channel_);
  channel_ = -1;
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace halvora::test
