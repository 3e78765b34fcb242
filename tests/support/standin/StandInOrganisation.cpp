#include "support/standin/StandInOrganisation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/models/TrackPayload.h"
#include "tracker/engine/ChunkBuilder.h"
#include "platform/time/LocalDay.h"
#include "platform/time/TimeFormat.h"

namespace halvora::test {
namespace {

using nlohmann::json;

json success(json data) { return {{"status", "success"}, {"data", std::move(data)}}; }

StandInOrganisation::Reply refused(const std::string& message) {
  return {.status = 422, .body = {{"status", "error"}, {"message", message}}};
}

std::vector<std::string> texts(const json& array) { return array.get<std::vector<std::string>>(); }

// The task as the task lists show it.
json taskRow(const json& task) {
  json row = task;
  row.erase("project_id");
  row.erase("archived");
  return row;
}

}  // namespace

StandInOrganisation::StandInOrganisation(std::filesystem::path stateFile, Clock& clock)
    : stateFile_(std::move(stateFile)), clock_(clock) {
  if (std::filesystem::exists(stateFile_)) {
    std::ifstream in(stateFile_);
    state_ = json::parse(in, nullptr, false);
    if (!state_.is_object()) throw std::runtime_error("unreadable state file " + stateFile_.string());
    // A file from before the totals were kept per user has the
    // organisation's under "worked": they were its one user's.
    if (const auto old = state_.find("worked"); old != state_.end()) {
      usersWork() = std::move(*old);
      state_.erase("worked");
      save();
    }
  } else {
    state_ = seed();
    save();
  }
}

json StandInOrganisation::seed() {
  const std::string created = "2026-01-05T09:00:00Z";
  const auto task = [&](std::int64_t id, std::int64_t project, std::int64_t section, const char* title) {
    return json{{"id", id},          {"project_id", project}, {"title", title},          {"section_id", section},
                {"created_at", created}, {"last_started_at", nullptr}, {"completed_at", nullptr},
                {"my_completed_at", nullptr}, {"archived", false}};
  };
  return {
      {"organisation", {{"id", 1}, {"name", "Example Works"}}},
      {"user", {{"id", 7}, {"email", "ada@example.com"}, {"fullname", "Ada Example"}}},
      {"login", {{"username", "ada@example.com"}, {"password", "stand-in-password"}}},
      {"settings",
       {{"tracking_status", true},
        {"suspended", false},
        {"screenshot_status", true},
        {"screenshot_alert", true},
        {"timezone", "UTC"},
        {"user", {{"fullname", "Ada Example"}, {"idle_time", 180}, {"screenshot_time", 20}, {"screenshot_blur", 0}}}}},
      {"projects",
       {{{"id", 1}, {"title", "Website relaunch"}, {"color", {{"bg", "#DBEAFE"}, {"text", "#1E40AF"}}}},
        {{"id", 2}, {"title", "Quarterly report"}, {"color", {{"bg", "#FEF3C7"}, {"text", "#92400E"}}}}}},
      {"sections",
       {{{"id", 1}, {"name", "To do"}, {"position", 1}, {"hex", "#64748B"}, {"stage", "todo"}},
        {{"id", 2}, {"name", "In progress"}, {"position", 2}, {"hex", "#2563EB"}, {"stage", "progress"}},
        {{"id", 3}, {"name", "Done"}, {"position", 3}, {"hex", "#16A34A"}, {"stage", "done"}}}},
      {"tasks",
       {task(11, 1, 1, "Draft the landing page"), task(12, 1, 2, "Fix the contact form"),
        task(13, 1, 1, "Write the release notes"), task(21, 2, 1, "Collect the figures"),
        task(22, 2, 2, "Chart the costs")}},
      {"next_task_id", 100},
      {"access_tokens", json::array()},
      {"refresh_tokens", json::array()},
      {"device_keys", json::array()},
      {"chunk_starts", json::array()},
      {"chain_heads", json::object()},
      {"worked_by_user", json::object()},
  };
}

StandInOrganisation::Login StandInOrganisation::login() const {
  std::lock_guard lock(mutex_);
  return {state_["login"]["username"], state_["login"]["password"]};
}

json StandInOrganisation::user() const {
  std::lock_guard lock(mutex_);
  return state_["user"];
}

std::vector<std::int64_t> StandInOrganisation::projectIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> ids;
  for (const json& project : state_["projects"]) ids.push_back(project["id"]);
  return ids;
}

std::vector<std::int64_t> StandInOrganisation::taskIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> ids;
  for (const json& task : state_["tasks"]) ids.push_back(task["id"]);
  return ids;
}

std::vector<std::string> StandInOrganisation::accessTokens() const {
  std::lock_guard lock(mutex_);
  return texts(state_["access_tokens"]);
}

std::vector<std::string> StandInOrganisation::refreshTokens() const {
  std::lock_guard lock(mutex_);
  return texts(state_["refresh_tokens"]);
}

std::vector<std::string> StandInOrganisation::deviceKeys() const {
  std::lock_guard lock(mutex_);
  return texts(state_["device_keys"]);
}

void StandInOrganisation::rememberSession(const std::string& accessToken, const std::string& refreshToken,
                                          const std::optional<std::string>& spentRefreshToken) {
  std::lock_guard lock(mutex_);
  state_["access_tokens"].push_back(accessToken);
  json& refresh = state_["refresh_tokens"];
  if (spentRefreshToken) {
    refresh.erase(std::remove(refresh.begin(), refresh.end(), json(*spentRefreshToken)), refresh.end());
  }
  refresh.push_back(refreshToken);
  save();
}

void StandInOrganisation::rememberDeviceKey(const std::string& publicKeyB64Url) {
  std::lock_guard lock(mutex_);
  json& keys = state_["device_keys"];
  if (std::find(keys.begin(), keys.end(), json(publicKeyB64Url)) != keys.end()) return;
  keys.push_back(publicKeyB64Url);
  save();
}

json StandInOrganisation::settingsReply() const {
  std::lock_guard lock(mutex_);
  json settings = state_["settings"];
  settings["organisation"] = state_["organisation"];
  return success(std::move(settings));
}

void StandInOrganisation::setScreenshotInterval(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  state_["settings"]["user"]["screenshot_time"] = seconds;
  save();
}

json StandInOrganisation::projectsReply() const {
  std::lock_guard lock(mutex_);
  json projects = json::array();
  for (json project : state_["projects"]) {
    project["total_work_time"] = workedToday("projects", project["id"]);
    projects.push_back(std::move(project));
  }
  return success({{"projects", std::move(projects)}, {"today_times", workedToday("total", 0)}});
}

json StandInOrganisation::tasksReply(std::int64_t projectId, bool archived) const {
  std::lock_guard lock(mutex_);
  json rows = json::array();
  for (const json& task : state_["tasks"]) {
    if (task["project_id"] != projectId || task["archived"] != archived) continue;
    json row = taskRow(task);
    row["total_work_time"] = workedToday("tasks", task["id"]);
    rows.push_back(std::move(row));
  }
  return success({{"tasks", std::move(rows)}, {"sections", state_["sections"]}, {"can_manage_tasks", true}});
}

StandInOrganisation::Reply StandInOrganisation::createTask(const json& body) {
  const auto title = body.find("title");
  const auto project = body.find("project_id");
  if (title == body.end() || !title->is_string() || title->get_ref<const std::string&>().empty())
    return refused("The title field is required.");
  std::lock_guard lock(mutex_);
  const json& projects = state_["projects"];
  if (project == body.end() || !project->is_number_integer() ||
      std::none_of(projects.begin(), projects.end(), [&](const json& p) { return p["id"] == *project; })) {
    return refused("The selected project id is invalid.");
  }
  const std::int64_t id = state_["next_task_id"];
  state_["next_task_id"] = id + 1;
  json task = {{"id", id},
               {"project_id", *project},
               {"title", *title},
               {"section_id", state_["sections"][0]["id"]},
               {"created_at", TimeFormat::iso8601(clock_.now())},
               {"last_started_at", nullptr},
               {"completed_at", nullptr},
               {"my_completed_at", nullptr},
               {"archived", false}};
  state_["tasks"].push_back(task);
  save();
  return {.body = success({{"task", taskRow(task)}})};
}

StandInOrganisation::Reply StandInOrganisation::taskAction(std::int64_t taskId, const std::string& action,
                                                           const json& body) {
  std::lock_guard lock(mutex_);
  json* task = findTask(taskId);
  if (!task) return refused("The task does not exist.");
  const auto flag = [&](const char* key) {
    const auto value = body.find(key);
    return value != body.end() && value->is_number_integer() && value->get<std::int64_t>() == 1;
  };
  json data;
  if (action == "archive") {
    (*task)["archived"] = flag("archived");
    data = {{"archived", (*task)["archived"]}};
  } else if (action == "complete") {
    const bool completing = flag("completed");
    const json at = completing ? json(TimeFormat::iso8601(clock_.now())) : json(nullptr);
    // The user is the task's only assignee, so their completion is the task's.
    (*task)["my_completed_at"] = at;
    (*task)["completed_at"] = at;
    data = {{"mine_completed", completing}, {"completed", completing}, {"total", 1}, {"done", completing ? 1 : 0}};
  } else {
    const auto section = body.find("section_id");
    const json& sections = state_["sections"];
    if (section == body.end() ||
        std::none_of(sections.begin(), sections.end(), [&](const json& s) { return s["id"] == *section; })) {
      return refused("The selected section id is invalid.");
    }
    (*task)["section_id"] = *section;
    data = {{"section_id", *section}};
  }
  data["task"] = taskRow(*task);
  save();
  return {.body = success(std::move(data))};
}

json StandInOrganisation::storeChunk(const json& chunk, std::int64_t& todaysTime, json& chain) {
  TrackPayload payload;
  try {
    payload = chunk.get<TrackPayload>();
  } catch (const std::exception& error) {
    return {{"status", "validation_failed"}, {"reason", error.what()}};
  }
  const std::string session = payload.trackingSessionId.value_or("");
  const std::string prev = payload.prevHash.value_or(std::string(ChunkBuilder::kGenesisHash));
  std::lock_guard lock(mutex_);
  json& heads = state_["chain_heads"];
  const auto head = heads.find(session);
  chain = {{"hash", payload.chunkHash == ChunkBuilder::computeChunkHash(session, prev, payload)},
           {"follows", prev == (head == heads.end() ? std::string(ChunkBuilder::kGenesisHash) : head->get<std::string>())}};
  json& starts = state_["chunk_starts"];
  json item = {{"status", "stored"}};
  if (std::find(starts.begin(), starts.end(), json(payload.startedAt)) != starts.end()) {
    item = {{"status", "ignored"}, {"reason", "duplicate_started_at"}};
  } else {
    starts.push_back(payload.startedAt);
    if (payload.chunkHash) heads[session] = *payload.chunkHash;
    // Credited to the organisation's day the chunk started on.
    std::optional<WallTime> started = TimeFormat::parseWireText(payload.startedAt);
    if (!started) started = TimeFormat::parseIso8601(payload.startedAt);
    json& day = usersWork()[started ? dayOf(*started) : payload.startedAt.substr(0, 10)];
    const auto add = [&](json& counter) {
      counter = (counter.is_number() ? counter.get<std::int64_t>() : 0) + payload.timeInSeconds;
    };
    add(day["total"]);
    if (payload.projectId) add(day["projects"][std::to_string(*payload.projectId)]);
    if (payload.taskId) add(day["tasks"][std::to_string(*payload.taskId)]);
    for (json& task : state_["tasks"]) {
      if (payload.taskId && task["id"] == *payload.taskId) task["last_started_at"] = payload.startedAt;
    }
    save();
  }
  todaysTime = workedToday("total", 0);
  return item;
}

std::string StandInOrganisation::dayOf(WallTime instant) const {
  const json& settings = state_["settings"];
  const auto zone = settings.find("timezone");
  std::optional<LocalDay> day;
  if (zone != settings.end() && zone->is_string()) day = LocalDay::of(zone->get<std::string>(), instant);
  return (day ? *day : LocalDay::utc(instant)).key;
}

std::string StandInOrganisation::userKey() const { return std::to_string(state_["user"]["id"].get<std::int64_t>()); }

json& StandInOrganisation::usersWork() { return state_["worked_by_user"][userKey()]; }

std::int64_t StandInOrganisation::workedToday(const char* kind, std::int64_t id) const {
  const auto users = state_.find("worked_by_user");
  if (users == state_.end()) return 0;
  const auto worked = users->find(userKey());
  if (worked == users->end()) return 0;
  const auto day = worked->find(dayOf(clock_.now()));
  if (day == worked->end()) return 0;
  const auto entry = day->find(kind);
  if (entry == day->end()) return 0;
  if (entry->is_number()) return entry->get<std::int64_t>();
  const auto row = entry->find(std::to_string(id));
  return row == entry->end() ? 0 : row->get<std::int64_t>();
}

json* StandInOrganisation::findTask(std::int64_t taskId) {
  for (json& task : state_["tasks"]) {
    if (task["id"] == taskId) return &task;
  }
  return nullptr;
}

void StandInOrganisation::save() const {
  const std::filesystem::path temporary = stateFile_.string() + ".tmp";
  const std::string text = state_.dump(2);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + temporary.string());
  std::filesystem::rename(temporary, stateFile_);
}

}  // namespace halvora::test
