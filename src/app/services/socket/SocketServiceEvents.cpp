// The server's "system:event"s: what each type means for the agent.
#include <array>

#include "app/services/socket/SocketService.h"
#include "core/log/Log.h"
#include "core/secure/DeviceProof.h"
#include "core/session/CurrentUserContext.h"
#include "platform/json/JsonFields.h"
#include "platform/text/DecimalText.h"

namespace halvora {
namespace {

using nlohmann::json;

// The member `key` of an object, or nullptr.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member `key` when it is a string.
std::optional<std::string> text(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<std::string> nonEmptyText(const json& object, std::string_view key) {
  auto value = text(object, key);
  if (value && value->empty()) return std::nullopt;
  return value;
}

// The event's "payload" object, or the event itself when there is none.
const json& payloadOf(const json& event) {
  const json* payload = member(event, "payload");
  return payload && payload->is_object() ? *payload : event;
}

// A string found under `key` in the event, else in its payload.
std::optional<std::string> eventText(const json& event, const json& payload, std::string_view key) {
  if (auto value = text(event, key)) return value;
  return text(payload, key);
}

std::string lowercase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Device ids are UUID texts: letter case does not matter.
bool sameDevice(const std::string& a, const std::string& b) { return lowercase(a) == lowercase(b); }

}  // namespace

std::optional<bool> SocketService::readBool(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    const double number = value->get<double>();
    if (number == 0.0) return false;
    if (number == 1.0) return true;
    return std::nullopt;
  }
  if (value->is_string()) {
    const auto& string = value->get_ref<const std::string&>();
    if (string == "true") return true;
    if (string == "false") return false;
  }
  return std::nullopt;
}

std::optional<std::int64_t> SocketService::readInt(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return DecimalText::parseInteger(value->get_ref<const std::string&>());
  return JsonFields::integralValue(*value);
}

bool SocketService::isTrackableStop(std::string_view type) {
  return type == "TASK_UNASSIGNED" || type == "TRACKING_DISABLED" || type == "MEMBER_BANNED";
}

void SocketService::handleSystemEvent(const json* argument) {
  if (!argument || !argument->is_object()) return;
  const json& event = *argument;
  const std::string type = text(event, "type").value_or("");
  if (type == "LOGOUT_USER") {
    handleLogoutUser(event);
    return;
  }
  const json& payload = payloadOf(event);
  if (isTrackableStop(type)) deliver(&SocketService::onStopTracker, "socket_" + lowercase(type));
  if (type == "MEMBER_BANNED") {
    deliver(&SocketService::onForcedLogout, eventText(event, payload, "body").value_or("Your account has been banned."));
  }
  if (type == "PROJECT_UNASSIGNED") {
    if (const auto projectId = readInt(member(event, "unassignedProjectId"))) {
      deliver(&SocketService::onStopTracker, "socket_project_unassigned_" + std::to_string(*projectId));
    }
  }
  deliver(&SocketService::onProjectsRefresh);

  if (type == "BOARD_TASK_ARCHIVED") {
    const auto taskId = readInt(member(payload, "taskId"));
    if (readBool(member(payload, "archived")) == true && taskId) {
      deliver(&SocketService::onTaskArchived, *taskId, text(payload, "taskTitle").value_or("This task"));
    }
    return;
  }
  if (type == "BOARD_TASK_COMPLETED") {
    handleTaskCompleted(payload);
    return;
  }
  const auto title = eventText(event, payload, "title");
  const auto body = eventText(event, payload, "body");
  if (type == "APP_UPDATE") {
    deliver(&SocketService::onNotification, type, title.value_or("Update Available"),
            body.value_or("A new version of Halvora is available."), std::optional<std::string>("update:check-now"));
    return;
  }
  if (title && !title->empty() && body && !body->empty()) {
    deliver(&SocketService::onNotification, type, *title, *body, std::optional<std::string>());
  }
}

void SocketService::handleLogoutUser(const json& event) {
  const json& payload = payloadOf(event);
  std::optional<std::string> newDeviceId;
  for (const char* key : {"newDeviceId", "new_device_id", "deviceId", "device_id"}) {
    if ((newDeviceId = eventText(event, payload, key))) break;
  }
  const std::string myDeviceId = deps_.deviceProof.deviceId();
  const bool justLoggedIn = deps_.user.loggedInWithin(12);
  Log::info("LOGOUT_USER received — newDeviceId='" + newDeviceId.value_or("") + "' myDeviceId='" + myDeviceId +
            "' loggedInWithin12s=" + (justLoggedIn ? "true" : "false"));
  if (justLoggedIn) {
    Log::info("LOGOUT_USER ignored — own-login echo");
    return;
  }
  if (newDeviceId && !newDeviceId->empty() && sameDevice(*newDeviceId, myDeviceId)) {
    Log::info("LOGOUT_USER ignored — new device is us");
    return;
  }
  Log::info("LOGOUT_USER — session takeover from another device");
  deliver(&SocketService::onSessionTakeover);
}

void SocketService::handleTaskCompleted(const json& payload) {
  const auto actorDone = readBool(member(payload, "actorDone"));
  const auto actor = readInt(member(payload, "actor"));
  const auto completed = readBool(member(payload, "completed"));
  const auto taskId = readInt(member(payload, "taskId"));
  const std::optional<std::int64_t> me = deps_.user.userId();

  if (completed == true || (me && actor == me && actorDone == true)) {
    if (taskId) {
      deliver(&SocketService::onTaskClosedElsewhere, *taskId, nonEmptyText(payload, "taskTitle").value_or("This task"));
    }
  }

  const auto title = nonEmptyText(payload, "taskTitle");
  if (actorDone != true || !title || !me || actor == me) return;
  bool assigned = false;
  if (const json* assignees = member(payload, "assigneeIds"); assignees && assignees->is_array()) {
    for (const json& assignee : *assignees) assigned = assigned || readInt(&assignee) == me;
  }
  if (!assigned) return;

  const std::string actorName = nonEmptyText(payload, "actorName").value_or("A teammate");
  const auto project = nonEmptyText(payload, "projectTitle");
  const std::string projectPart = project ? " in " + *project : "";
  const std::int64_t total = readInt(member(payload, "total")).value_or(0);
  const std::int64_t done = readInt(member(payload, "done")).value_or(0);
  const std::string message =
      completed == true || total <= 1
          ? actorName + " marked \"" + *title + "\" as complete" + projectPart + "."
          : actorName + " completed their part of \"" + *title + "\"" + projectPart + " (" + std::to_string(done) + "/" +
                std::to_string(total) + " done).";
  Log::info("BOARD_TASK_COMPLETED notify task=" + std::to_string(taskId.value_or(0)));
  deliver(&SocketService::onNotification, std::string("BOARD_TASK_COMPLETED"), std::string("Task completed"), message,
          std::optional<std::string>());
}

}  // namespace halvora
