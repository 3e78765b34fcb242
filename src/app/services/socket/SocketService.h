#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Task.h"
#include "platform/socketio/ReconnectBackoff.h"
#include "platform/time/Clock.h"

namespace halvora {

class APIClient;
class CurrentUserContext;
class DeviceProof;
class SocketIoClient;

// The agent's one live connection to the server: opened with the signed-in
// user's access token, re-opened when the token rotates, announcing the
// timer's play (repeated after every reconnection while it plays) and
// pause, and turning the server's "system:event"s into the callbacks below.
// Socket errors only lead to a throttled check of whether the session is
// still alive.
//
// Lives on the main thread: every member but updateToken() is called there,
// the client's handlers run there, and every callback is posted to the main
// executor and invoked there, reading the callback member when it runs.
class SocketService : public std::enable_shared_from_this<SocketService> {
 public:
  struct Dependencies {
    // The server's origin ("https://host"; "http://" only for loopback tests).
    std::string socketURL;
    std::string appVersion;
    // Its boot time (monotonic, counting sleep) spaces the session probes.
    Clock& clock;
    APIClient& api;
    CurrentUserContext& user;
    DeviceProof& deviceProof;
    ReconnectBackoff::Settings reconnection{};
    // An authority trusted besides the system's (SocketIoClient::Options).
    std::optional<std::string> caFile{};
  };

  using TaskEvent = std::function<void(std::int64_t taskId, const std::string& title)>;
  using Notice = std::function<void(const std::string& type, const std::string& title, const std::string& body,
                                    const std::optional<std::string>& action)>;

  // Work posted to the main executor holds the service weakly, so it lives
  // in a shared_ptr.
  static std::shared_ptr<SocketService> create(Dependencies dependencies);
  // The agent's service on the deployment's socket host and the shared core
  // services; never destroyed.
  static SocketService& shared();

  ~SocketService();
  SocketService(const SocketService&) = delete;
  SocketService& operator=(const SocketService&) = delete;

  // Set once by the owner before connecting; an unset one drops its calls.
  std::function<void(bool connected)> onConnectionChange;
  std::function<void(const std::string& reason)> onStopTracker;
  std::function<void(const std::string& message)> onForcedLogout;
  std::function<void()> onProjectsRefresh;
  Notice onNotification;
  std::function<void()> onSessionTakeover;
  TaskEvent onTaskArchived;
  TaskEvent onTaskClosedElsewhere;

  // Stores the token and opens the channel; with a client already present,
  // asks it to connect with the token (no second client, no second set of
  // handlers). Without a usable socket URL only the token is kept.
  void connect(const std::string& token);
  // Closes the channel, drops the client and reports the channel down; the
  // token and the play state stay.
  void disconnect();
  // From any thread: on the main thread, a token other than the stored one
  // is stored and an open channel reconnects with it.
  void updateToken(const std::string& token);
  // Remembers the play and sends "tracker:play" when a client exists; every
  // connection while playing sends it again.
  void emitPlay(std::int64_t projectId, std::optional<std::int64_t> taskId,
                const std::optional<std::string>& projectTitle, const std::optional<std::string>& taskTitle);
  void emitPause();

  // The handling of a "system:event" given its first argument (nullptr when
  // it had none). Runs on the main thread; its effects are callbacks.
  void handleSystemEvent(const nlohmann::json* event);

  // The server's loose booleans: a JSON boolean, the number 0 or 1, or the
  // exact texts "true" and "false". Nothing for anything else or nullptr.
  static std::optional<bool> readBool(const nlohmann::json* value);
  // The server's loose integers: a JSON number with an integral value, or
  // a non-empty text of decimal digits with one optional leading sign, no
  // blanks; within 64 bits. Nothing for anything else or nullptr.
  static std::optional<std::int64_t> readInt(const nlohmann::json* value);
  // Event types that stop the running timer by themselves.
  static bool isTrackableStop(std::string_view type);

 private:
  explicit SocketService(Dependencies dependencies);

  nlohmann::json connectPayload() const;
  void handleConnect();
  void probeSessionAfterError();
  static Task<void> probeSession(std::weak_ptr<SocketService> weak, APIClient& api);
  void handleLogoutUser(const nlohmann::json& event);
  void handleTaskCompleted(const nlohmann::json& payload);
  // Posts one invocation of a callback member to the main executor; the
  // member is read when it runs, so a callback replaced meanwhile is the
  // one called.
  template <class Callback, class... Args>
  void deliver(Callback SocketService::*callback, Args... args);

  Dependencies deps_;
  std::unique_ptr<SocketIoClient> socket_;
  std::string token_;
  bool tracking_ = false;
  std::optional<nlohmann::json> lastPlay_;
  // Boot time when the last session probe started; none before the first.
  std::optional<Nanos> lastSessionProbe_;
};

template <class Callback, class... Args>
void SocketService::deliver(Callback SocketService::*callback, Args... args) {
  MainExecutor::post([weak = weak_from_this(), callback, args...] {
    const std::shared_ptr<SocketService> self = weak.lock();
    if (!self) return;
    // A copy, so a callback that replaces itself is not destroyed mid-call.
    const Callback current = (*self).*callback;
    if (current) current(args...);
  });
}

}  // namespace halvora
