#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/SocketIoTestServer.h"
#include "support/TestApiServer.h"
#include "support/TestCertificateAuthority.h"
#include "support/JsonLinesFile.h"
#include "support/standin/StandInFaults.h"
#include "support/standin/StandInOrganisation.h"

namespace halvora::test {

// The organisation's server as the agent meets it, on loopback, for running
// the agent locally and for end-to-end tests: every REST endpoint the agent
// calls, each protected one checking the bearer token and the device proof
// (TestApiServer), the update feed, and the live channel (the node socket.io
// server beside it). TLS throughout, with a test authority made at start.
//
// Everything it receives is appended as JSON lines to files in the record
// folder: requests.jsonl (every request with the status answered; tokens
// and passwords left out), chunks.jsonl (each chunk with its verdict and
// its hash chain checked),
// screenshots.jsonl (fields and the saved image under screenshots/) and
// socket.jsonl (the live channel's connects, events and disconnects). The
// folder also keeps state.json (StandInOrganisation) and tls/ (the
// authority's files, made anew at each start).
//
// It can be told to misbehave for a while (StandInFaults) through
// "POST /control/fault" with {"mode": ..., "seconds": ..., "delay_ms": ...};
// "GET /control/fault" tells what is in force.
class StandInServer {
 public:
  struct Options {
    std::filesystem::path recordFolder;
    // 0 for ephemeral ones.
    int apiPort = 0;
    int socketPort = 0;
    // The user's screenshot interval in seconds; none keeps the stored one.
    std::optional<std::int64_t> screenshotInterval;
  };

  // Throws std::runtime_error when a port, a file or node cannot be had.
  explicit StandInServer(Options options);
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  // {"api": base URL, "origin": API origin, "socket": live channel origin,
  //  "ca": authority file, "username", "password"}.
  nlohmann::json describe() const;

 private:
  using Request = TestHttpServer::RecordedRequest;
  using Answer = TestHttpServer::Answer;

  void addRoutes();
  void addTaskRoutes(std::int64_t taskId);
  void restoreSessions();
  Answer around(const Request& request, const TestHttpServer::Handler& route);
  Answer control(const Request& request);
  Answer batch(const Request& request);
  Answer screenshot(const Request& request);
  void learnSession(const Request& request, const Answer& answer);
  void record(const Request& request, const Answer& answer, const std::optional<std::string>& fault);
  void recordSocket(nlohmann::json record);
  bool isProtected(const std::string& path) const;

  const Options options_;
  const TestCertificateAuthority authority_;
  StandInOrganisation organisation_;
  StandInFaults faults_;
  JsonLinesFile requests_;
  JsonLinesFile chunks_;
  JsonLinesFile screenshots_;
  JsonLinesFile socketEvents_;
  std::uint64_t screenshotSerial_ = 0;  // under screenshotMutex_
  std::mutex screenshotMutex_;
  // Last, so they stop serving before the state their handlers use goes.
  std::unique_ptr<TestApiServer> api_;
  std::unique_ptr<SocketIoTestServer> socket_;
};

}  // namespace halvora::test
