#include "support/SocketIoTestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "support/TestCertificateAuthority.h"
#include "support/TestPaths.h"

extern char** environ;

namespace halvora::test {

using nlohmann::json;

SocketIoTestServer::SocketIoTestServer(Options options) : options_(std::move(options)) { start(options_.port); }

SocketIoTestServer::~SocketIoTestServer() { stop(); }

std::string SocketIoTestServer::origin() const {
  return std::string(options_.authority ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void SocketIoTestServer::command(const json& command) {
  const std::string line = command.dump() + "\n";
  std::size_t before;
  {
    std::lock_guard lock(mutex_);
    before = records_.size();
  }
  if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("socket.io test server: command not written");
  }
  const bool done = waitFor(
      before, [&](const json& record) { return record.contains("done") && record["done"] == command; },
      std::chrono::seconds(10));
  if (!done) throw std::runtime_error("socket.io test server: no answer to " + command.dump());
}

void SocketIoTestServer::restart() {
  stop();
  start(port_);
}

std::vector<json> SocketIoTestServer::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<json> SocketIoTestServer::records(std::string_view key) const {
  std::vector<json> found;
  for (const json& record : records()) {
    if (record.contains(key)) found.push_back(record);
  }
  return found;
}

std::size_t SocketIoTestServer::count(std::string_view key) const { return records(key).size(); }

std::vector<json> SocketIoTestServer::events(std::string_view name) const {
  std::vector<json> found;
  for (const json& record : records("event")) {
    if (record["event"] == name) found.push_back(record["args"]);
  }
  return found;
}

void SocketIoTestServer::start(int port) {
  // A command written after node died must fail, not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t before;
  {
    std::lock_guard lock(mutex_);
    before = records_.size();
  }
  int toChild[2];
  int fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  std::string program = "node";
  std::string script = std::string(HALVORA_SOCKETIO_SERVER_DIR) + "/server.mjs";
  std::string portText = std::to_string(port);
  std::string interval = std::to_string(options_.pingInterval.count());
  std::string timeout = std::to_string(options_.pingTimeout.count());
  std::string certificate;
  std::string key;
  std::vector<char*> argv = {program.data(), script.data(), portText.data(), interval.data(), timeout.data()};
  if (options_.authority) {
    certificate = options_.authority->serverCertificateFile().string();
    key = options_.authority->serverKeyFile().string();
    argv.push_back(certificate.data());
    argv.push_back(key.data());
  }
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  if (spawned != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    pid_ = -1;
    throw std::runtime_error("socket.io test server: node could not be started");
  }
  input_ = toChild[1];
  reader_ = std::thread([this, fd = fromChild[0]] { readOutput(fd); });

  // node loads the socket.io modules first: on a machine loaded by a
  // parallel build and test run that has taken more than 10 s.
  const bool listening =
      waitFor(before, [](const json& record) { return record.contains("listening"); }, std::chrono::seconds(60));
  if (!listening) {
    stop();
    throw std::runtime_error("socket.io test server did not start (run scripts/install-deps)");
  }
  std::lock_guard lock(mutex_);
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->contains("listening")) {
      port_ = (*it)["listening"].get<int>();
      break;
    }
  }
}

void SocketIoTestServer::stop() {
  if (pid_ > 0) {
    ::close(input_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    input_ = -1;
  }
  if (reader_.joinable()) reader_.join();
}

void SocketIoTestServer::readOutput(int fd) {
  std::string pending;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      json record = json::parse(pending.substr(0, end), nullptr, false);
      if (record.is_discarded()) continue;
      if (options_.onRecord) options_.onRecord(record);
      std::lock_guard lock(mutex_);
      records_.push_back(std::move(record));
      changed_.notify_all();
    }
  }
  ::close(fd);
}

template <class Match>
bool SocketIoTestServer::waitFor(std::size_t from, Match match, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::size_t checked = from;
  return changed_.wait_for(lock, timeout, [&] {
    for (; checked < records_.size(); ++checked) {
      if (match(records_[checked])) return true;
    }
    return false;
  });
}

}  // namespace halvora::test
