#include "app/wiring/ServerApiAdapter.h"

#include <utility>

#include "core/api/APIClient.h"
#include "core/session/CurrentUserContext.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/WorkerCall.h"

namespace halvora {

ServerApiAdapter::ServerApiAdapter(APIClient& api, CurrentUserContext& user, WorkerPool& workers)
    : api_(api), user_(user), workers_(workers) {}

Task<void> ServerApiAdapter::setForcedLogoutHandler(ForcedLogoutHandler handler) {
  return onWorker(
      [&api = api_, handler = std::move(handler)] {
        api.setForcedLogoutHandler([handler](const std::string& message) {
          MainExecutor::post([handler, message] { handler(message); });
        });
      },
      workers_);
}

Task<void> ServerApiAdapter::setSessionChangedHandler(SessionChangedHandler handler) {
  return onWorker(
      [&api = api_, handler = std::move(handler)] {
        api.setSessionChangedHandler([handler](const std::optional<Session>& session) {
          MainExecutor::post([handler, session] { handler(session); });
        });
      },
      workers_);
}

Task<bool> ServerApiAdapter::loadPersistedSession() {
  return onWorker([&api = api_] { return api.loadPersistedSession(); }, workers_);
}

Task<std::optional<std::string>> ServerApiAdapter::sessionToken() {
  return onWorker([&api = api_] { return api.sessionToken(); }, workers_);
}

Task<std::optional<double>> ServerApiAdapter::sessionExpiresAtMs() {
  return onWorker([&api = api_] { return api.sessionExpiresAtMs(); }, workers_);
}

Task<std::optional<std::string>> ServerApiAdapter::currentName() {
  return onWorker([&api = api_] { return api.currentName(); }, workers_);
}

Task<std::optional<std::string>> ServerApiAdapter::currentEmail() {
  return onWorker([&api = api_] { return api.currentEmail(); }, workers_);
}

Task<void> ServerApiAdapter::login(const std::string& username, const std::string& password) {
  return onWorker([&api = api_, username, password] { api.login(username, password); }, workers_);
}

Task<void> ServerApiAdapter::refresh() {
  return onWorker([&api = api_] { api.refresh(); }, workers_);
}

Task<void> ServerApiAdapter::setSession(const std::optional<Session>& session) {
  return onWorker([&api = api_, session] { api.setSession(session); }, workers_);
}

Task<std::string> ServerApiAdapter::getSettings() {
  return onWorker([&api = api_] { return api.getSettings(); }, workers_);
}

Task<std::string> ServerApiAdapter::getProtected(const std::string& path, const std::optional<std::string>& query) {
  return onWorker([&api = api_, path, query] { return api.getProtected(path, query); }, workers_);
}

Task<std::string> ServerApiAdapter::postProtected(const std::string& path, const nlohmann::json& json,
                                                  bool reportHTTPErrors) {
  return onWorker([&api = api_, path, json, reportHTTPErrors] { return api.postProtected(path, json, reportHTTPErrors); },
                  workers_);
}

Task<std::string> ServerApiAdapter::getTasks(std::int64_t projectId, bool archived) {
  return onWorker([&api = api_, projectId, archived] { return api.getTasks(projectId, archived); }, workers_);
}

Task<std::string> ServerApiAdapter::archiveTask(std::int64_t taskId, bool archived) {
  return onWorker([&api = api_, taskId, archived] { return api.archiveTask(taskId, archived); }, workers_);
}

Task<std::string> ServerApiAdapter::completeTask(std::int64_t taskId, bool completed) {
  return onWorker([&api = api_, taskId, completed] { return api.completeTask(taskId, completed); }, workers_);
}

Task<std::string> ServerApiAdapter::moveTask(std::int64_t taskId, std::int64_t sectionId) {
  return onWorker([&api = api_, taskId, sectionId] { return api.moveTask(taskId, sectionId); }, workers_);
}

Task<std::string> ServerApiAdapter::createTask(std::int64_t projectId, const std::string& title) {
  return onWorker([&api = api_, projectId, title] { return api.createTask(projectId, title); }, workers_);
}

std::optional<std::int64_t> ServerApiAdapter::userId() { return user_.userId(); }

void ServerApiAdapter::markLoggedIn() { user_.markLoggedIn(); }

void ServerApiAdapter::clearLoginMarker() { user_.clearLoginMarker(); }

}  // namespace halvora
