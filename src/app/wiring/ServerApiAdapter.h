#pragma once

#include "app/state/ServerApiSeam.h"
#include "platform/dispatch/WorkerPool.h"

namespace halvora {

class APIClient;
class CurrentUserContext;

// The API client and the current user behind the state's ServerApiSeam.
// Every client call runs on the worker pool and resumes on the main
// executor. The client calls its two handlers with its lock held, on the
// thread of the operation at hand: the handlers installed here only post
// the value to the main executor, where the state's handler runs.
class ServerApiAdapter final : public ServerApiSeam {
 public:
  ServerApiAdapter(APIClient& api, CurrentUserContext& user, WorkerPool& workers);

  Task<void> setForcedLogoutHandler(ForcedLogoutHandler handler) override;
  Task<void> setSessionChangedHandler(SessionChangedHandler handler) override;
  Task<bool> loadPersistedSession() override;
  Task<std::optional<std::string>> sessionToken() override;
  Task<std::optional<double>> sessionExpiresAtMs() override;
  Task<std::optional<std::string>> currentName() override;
  Task<std::optional<std::string>> currentEmail() override;
  Task<void> login(const std::string& username, const std::string& password) override;
  Task<void> refresh() override;
  Task<void> setSession(const std::optional<Session>& session) override;
  Task<std::string> getSettings() override;
  Task<std::string> getProtected(const std::string& path, const std::optional<std::string>& query) override;
  Task<std::string> postProtected(const std::string& path, const nlohmann::json& json,
                                  bool reportHTTPErrors) override;
  Task<std::string> getTasks(std::int64_t projectId, bool archived) override;
  Task<std::string> archiveTask(std::int64_t taskId, bool archived) override;
  Task<std::string> completeTask(std::int64_t taskId, bool completed) override;
  Task<std::string> moveTask(std::int64_t taskId, std::int64_t sectionId) override;
  Task<std::string> createTask(std::int64_t projectId, const std::string& title) override;

  std::optional<std::int64_t> userId() override;
  void markLoggedIn() override;
  void clearLoginMarker() override;

 private:
  APIClient& api_;
  CurrentUserContext& user_;
  WorkerPool& workers_;
};

}  // namespace halvora
