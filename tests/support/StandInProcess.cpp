#include "support/StandInProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ReadLine.h"
#include "support/TestPaths.h"

extern char** environ;

namespace halvora::test {

StandInProcess::StandInProcess(std::filesystem::path folder, Options options) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<std::string> arguments = {std::string(HALVORA_TEST_HELPER_DIR) + "/halvora_standin",
                                        "--record",
                                        folder.string(),
                                        "--port",
                                        std::to_string(options.apiPort),
                                        "--socket-port",
                                        std::to_string(options.socketPort)};
  if (options.screenshotInterval > 0) {
    arguments.push_back("--screenshot-interval");
    arguments.push_back(std::to_string(options.screenshotInterval));
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    pid_ = -1;
    throw std::runtime_error("halvora_standin could not be started");
  }
  // The rest of its output is not read: it prints nothing after this line.
  // Longer than the stand-in's own wait for its live channel's node server.
  const std::string line = readLine(output[0], std::chrono::seconds(90));
  ::close(output[0]);
  const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("ready")) {
    stop();
    throw std::runtime_error("halvora_standin did not get ready: " + line);
  }
  ready_ = parsed["ready"];
}

StandInProcess::~StandInProcess() { stop(); }

int StandInProcess::port(const char* key) const {
  const std::string origin = ready_.at(key).get<std::string>();
  const std::size_t colon = origin.rfind(':');
  return std::stoi(origin.substr(colon + 1));
}

bool StandInProcess::stop() {
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace halvora::test
