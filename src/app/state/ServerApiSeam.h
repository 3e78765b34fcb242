#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/models/Session.h"
#include "platform/dispatch/Task.h"

namespace halvora {

// The API client and the signed-in user's context as the application state
// uses them. Every Task runs the blocking client call off the main thread
// and fails with the client's own exception (APIError, TransportError).
class ServerApiSeam {
 public:
  using ForcedLogoutHandler = std::function<void(const std::string& message)>;
  using SessionChangedHandler = std::function<void(const std::optional<Session>&)>;

  virtual ~ServerApiSeam() = default;

  virtual Task<void> setForcedLogoutHandler(ForcedLogoutHandler handler) = 0;
  virtual Task<void> setSessionChangedHandler(SessionChangedHandler handler) = 0;
  // Whether the store could tell (APIClient::loadPersistedSession).
  virtual Task<bool> loadPersistedSession() = 0;
  virtual Task<std::optional<std::string>> sessionToken() = 0;
  virtual Task<std::optional<double>> sessionExpiresAtMs() = 0;
  virtual Task<std::optional<std::string>> currentName() = 0;
  virtual Task<std::optional<std::string>> currentEmail() = 0;
  // The client keeps the session it returns; callers here do not use it.
  virtual Task<void> login(const std::string& username, const std::string& password) = 0;
  virtual Task<void> refresh() = 0;
  virtual Task<void> setSession(const std::optional<Session>& session) = 0;
  virtual Task<std::string> getSettings() = 0;
  virtual Task<std::string> getProtected(const std::string& path, const std::optional<std::string>& query) = 0;
  virtual Task<std::string> postProtected(const std::string& path, const nlohmann::json& json,
                                          bool reportHTTPErrors) = 0;
  virtual Task<std::string> getTasks(std::int64_t projectId, bool archived) = 0;
  virtual Task<std::string> archiveTask(std::int64_t taskId, bool archived) = 0;
  virtual Task<std::string> completeTask(std::int64_t taskId, bool completed) = 0;
  virtual Task<std::string> moveTask(std::int64_t taskId, std::int64_t sectionId) = 0;
  virtual Task<std::string> createTask(std::int64_t projectId, const std::string& title) = 0;

  // CurrentUserContext: answered at once from any thread.
  virtual std::optional<std::int64_t> userId() = 0;
  virtual void markLoggedIn() = 0;
  virtual void clearLoginMarker() = 0;
};

}  // namespace halvora
