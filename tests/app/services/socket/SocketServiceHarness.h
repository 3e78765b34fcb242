#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/socket/SocketService.h"
#include "support/APIClientHarness.h"
#include "core/config/AppConfig.h"

namespace halvora::test {

// A socket service over an API client harness (its fake clock, its test
// executor installed as the main executor, its device proof and user
// context), with every callback recorded as one line of text:
//   "connection true", "stop <reason>", "logout <message>", "refresh",
//   "archived <id> <title>", "closed <id> <title>",
//   "notify <type>|<title>|<body>|<action or ->", "takeover".
class SocketServiceHarness {
 public:
  static constexpr const char* kDeviceId = "5E1F0C2A-7B9D-4E3F-A1C8-0D2B4F6A8C9E";

  explicit SocketServiceHarness(std::string socketURL, APIClientHarness::Options apiOptions = {},
                                ReconnectBackoff::Settings reconnection = {})
      : h(apiOptions) {
    MainExecutor::install(&h.executor);
    std::ofstream(h.dir.path() / "device-id") << kDeviceId;
    service = SocketService::create({.socketURL = std::move(socketURL),
                                     .appVersion = AppConfig::appVersion(),
                                     .clock = h.clock,
                                     .api = h.client,
                                     .user = h.user,
                                     .deviceProof = h.proof,
                                     .reconnection = reconnection});
    service->onConnectionChange = [this](bool up) { record(std::string("connection ") + (up ? "true" : "false")); };
    service->onStopTracker = [this](const std::string& reason) { record("stop " + reason); };
    service->onForcedLogout = [this](const std::string& message) { record("logout " + message); };
    service->onProjectsRefresh = [this] { record("refresh"); };
    service->onNotification = [this](const std::string& type, const std::string& title, const std::string& body,
                                     const std::optional<std::string>& action) {
      record("notify " + type + "|" + title + "|" + body + "|" + action.value_or("-"));
    };
    service->onSessionTakeover = [this] { record("takeover"); };
    service->onTaskArchived = [this](std::int64_t id, const std::string& title) {
      record("archived " + std::to_string(id) + " " + title);
    };
    service->onTaskClosedElsewhere = [this](std::int64_t id, const std::string& title) {
      record("closed " + std::to_string(id) + " " + title);
    };
  }
  ~SocketServiceHarness() {
    service.reset();
    h.executor.runUntilIdle();
    MainExecutor::install(nullptr);
  }

  // Runs what was posted to the main executor; returns the calls recorded
  // since the last take.
  std::vector<std::string> take() {
    h.executor.runUntilIdle();
    return std::exchange(calls, {});
  }
  std::size_t count(std::string_view call) const { return static_cast<std::size_t>(std::ranges::count(calls, call)); }

  APIClientHarness h;
  std::shared_ptr<SocketService> service;
  std::vector<std::string> calls;

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace halvora::test
