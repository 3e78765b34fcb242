#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace halvora::test {

class TestCertificateAuthority;

// The npm socket.io 4 server (tests/support/socketio/server.mjs under node)
// on 127.0.0.1, at the agent's path, WebSocket transport only:
//
//   SocketIoTestServer server({.pingInterval = 300ms, .pingTimeout = 200ms});
//   ... client connects to server.origin() ...
//   runEventsUntil([&] { return server.count("connect") == 1; });
//   server.command({{"emit", "system:event"}, {"args", {{{"type", "X"}}, 2}}});
//
// Everything the server prints is kept as one JSON record per line; every
// member is thread-safe. The node process ends with the object (its
// standard input closes), or when the test process dies.
class SocketIoTestServer {
 public:
  struct Options {
    std::chrono::milliseconds pingInterval{25000};
    std::chrono::milliseconds pingTimeout{20000};
    // 0 for an ephemeral one; a restart keeps the port either way.
    int port = 0;
    // TLS with this authority's server certificate (it must outlive the
    // server); plain HTTP when null.
    const TestCertificateAuthority* authority = nullptr;
    // Each record as it arrives, on the server's reader thread.
    std::function<void(const nlohmann::json&)> onRecord{};
  };

  // Starts node and waits for it to listen; throws std::runtime_error when
  // it does not within 10 s (node or the npm packages missing: run
  // scripts/install-deps).
  explicit SocketIoTestServer(Options options);
  SocketIoTestServer() : SocketIoTestServer(Options{}) {}
  ~SocketIoTestServer();
  SocketIoTestServer(const SocketIoTestServer&) = delete;
  SocketIoTestServer& operator=(const SocketIoTestServer&) = delete;

  // "http://127.0.0.1:<port>" ("https://" with TLS).
  std::string origin() const;
  // Sends one command and waits until the server has carried it out.
  void command(const nlohmann::json& command);
  // Ends the node process and starts a new one on the same port; the
  // records are kept.
  void restart();

  std::vector<nlohmann::json> records() const;
  // The records that hold `key` ("connect", "event", "disconnect", ...).
  std::vector<nlohmann::json> records(std::string_view key) const;
  std::size_t count(std::string_view key) const;
  // The "args" of every "event" record named `name`, in order.
  std::vector<nlohmann::json> events(std::string_view name) const;

 private:
  void start(int port);
  void stop();
  void readOutput(int fd);
  // Waits until a record from index `from` on satisfies `match`; false
  // after `timeout`.
  template <class Match>
  bool waitFor(std::size_t from, Match match, std::chrono::milliseconds timeout);

  const Options options_;
  int port_ = 0;
  pid_t pid_ = -1;
  int input_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> records_;
};

}  // namespace halvora::test
