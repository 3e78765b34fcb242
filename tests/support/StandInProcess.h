#pragma once

#include <sys/types.h>

#include <filesystem>

#include <nlohmann/json.hpp>

namespace halvora::test {

// The stand-in organisation server (halvora_standin, built next to the
// tests) as a child process recording into `folder`:
//
//   StandInProcess server(folder.path());
//   ... the agent or a client talks to server.ready()["api"], trusting
//       server.ready()["ca"], and signs in as ready()["username"] ...
//   ... the test reads folder/"chunks.jsonl" ...
//
// It is stopped (SIGTERM, then reaped) with the object.
class StandInProcess {
 public:
  struct Options {
    // 0 for ephemeral ones.
    int apiPort = 0;
    int socketPort = 0;
    // The user's screenshot interval in seconds; 0 keeps the stored one.
    int screenshotInterval = 0;
  };

  // Starts it and waits up to 20 s for its ready line; throws
  // std::runtime_error when it exits or stays silent.
  StandInProcess(std::filesystem::path folder, Options options);
  explicit StandInProcess(std::filesystem::path folder) : StandInProcess(std::move(folder), Options{}) {}
  ~StandInProcess();
  StandInProcess(const StandInProcess&) = delete;
  StandInProcess& operator=(const StandInProcess&) = delete;

  // What its ready line described: "api", "origin", "socket", "ca",
  // "username", "password".
  const nlohmann::json& ready() const { return ready_; }
  // The port of an origin in ready() ("api", "origin" or "socket").
  int port(const char* key) const;
  // Ends it (SIGTERM) and waits for it; true when it exited by itself.
  bool stop();

 private:
  pid_t pid_ = -1;
  nlohmann::json ready_;
};

}  // namespace halvora::test
