#include "support/standin/StandInServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "core/config/AppConfig.h"
#include "core/models/IdleTrackRequest.h"
#include "platform/time/Clock.h"
#include "platform/text/AsciiCase.h"
#include "platform/time/TimeFormat.h"

namespace halvora::test {
namespace {

using nlohmann::json;

constexpr std::string_view kBasePath = "/api";
constexpr std::string_view kControlPath = "/control/";

TestHttpServer::Answer reply(const json& body, int status = 200) { return {.status = status, .body = body.dump()}; }

json ok() { return {{"status", "success"}}; }

std::string now() { return TimeFormat::iso8601(Clock::system().now(), true); }

// The record folder, and in it a tls folder emptied for this start's
// authority.
std::filesystem::path freshTlsFolder(const std::filesystem::path& recordFolder) {
  const std::filesystem::path tls = recordFolder / "tls";
  std::filesystem::create_directories(recordFolder);
  std::filesystem::remove_all(tls);
  std::filesystem::create_directory(tls);
  std::filesystem::permissions(tls, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(recordFolder / "screenshots");
  return tls;
}

// The part of an access token before "|": what may be written down.
std::string tokenId(const std::string& token) { return token.substr(0, token.find('|')); }

// A request body as recorded: JSON when it is, with secrets left out.
json recordedBody(const std::string& body) {
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return body;
  if (parsed.is_object()) {
    for (const char* secret : {"password", "refreshToken", "refresh_token"}) {
      if (parsed.contains(secret)) parsed[secret] = "(left out)";
    }
  }
  return parsed;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

StandInServer::StandInServer(Options options)
    : options_(std::move(options)),
      authority_(freshTlsFolder(options_.recordFolder)),
      organisation_(options_.recordFolder / "state.json"),
      requests_(options_.recordFolder / "requests.jsonl"),
      chunks_(options_.recordFolder / "chunks.jsonl"),
      screenshots_(options_.recordFolder / "screenshots.jsonl"),
      socketEvents_(options_.recordFolder / "socket.jsonl") {
  api_ = std::make_unique<TestApiServer>(
      Clock::system(), TestApiServer::Options{.basePath = std::string(kBasePath),
                                              .mode = TestHttpServer::Mode::Https,
                                              .port = options_.apiPort,
                                              .authority = &authority_,
                                              // Recorded to files instead.
                                              .keepRequests = false});
  if (options_.screenshotInterval) organisation_.setScreenshotInterval(*options_.screenshotInterval);
  restoreSessions();
  addRoutes();
  api_->http().setAround(
      [this](const Request& request, const TestHttpServer::Handler& route) { return around(request, route); });
  socket_ = std::make_unique<SocketIoTestServer>(SocketIoTestServer::Options{
      .port = options_.socketPort,
      .authority = &authority_,
      .onRecord = [this](const json& record) { recordSocket(record); },
  });
}

json StandInServer::describe() const {
  const StandInOrganisation::Login login = organisation_.login();
  return {{"api", api_->baseUrl()},
          {"origin", api_->http().url()},
          {"socket", socket_->origin()},
          {"ca", authority_.caFile().string()},
          {"username", login.username},
          {"password", login.password}};
}

void StandInServer::restoreSessions() {
  for (const std::string& token : organisation_.accessTokens()) api_->addAccessToken(token);
  for (const std::string& token : organisation_.refreshTokens()) api_->addRefreshToken(token);
  for (const std::string& key : organisation_.deviceKeys()) api_->registerDeviceKey(key);
}

void StandInServer::addRoutes() {
  const StandInOrganisation::Login login = organisation_.login();
  api_->acceptLogins(organisation_.user(), TestApiServer::Credentials{login.username, login.password});
  api_->acceptRefreshes();
  api_->handleProtected("GET", "util/settings", [this](const Request&) { return reply(organisation_.settingsReply()); });
  api_->handleProtected("GET", "projects", [this](const Request&) { return reply(organisation_.projectsReply()); });
  for (const std::int64_t projectId : organisation_.projectIds()) {
    api_->handleProtected("GET", "projects/" + std::to_string(projectId) + "/tasks",
                          [this, projectId](const Request& request) {
                            return reply(organisation_.tasksReply(projectId, request.query == "archived=1"));
                          });
  }
  for (const std::int64_t taskId : organisation_.taskIds()) addTaskRoutes(taskId);
  api_->handleProtected("POST", "tasks/save", [this](const Request& request) {
    const StandInOrganisation::Reply made = organisation_.createTask(json::parse(request.body, nullptr, false));
    if (made.status == 200) addTaskRoutes(made.body["data"]["task"]["id"]);
    return reply(made.body, made.status);
  });
  api_->handleProtected("POST", "tracks/batch", [this](const Request& request) { return batch(request); });
  api_->handleProtected("POST", "tracks/screenshot", [this](const Request& request) { return screenshot(request); });
  api_->handleProtected("POST", "tracks/store-idle-track", [](const Request& request) {
    try {
      (void)json::parse(request.body).get<IdleTrackRequest>();
    } catch (const std::exception& error) {
      return reply({{"status", "error"}, {"message", error.what()}}, 422);
    }
    return reply(ok());
  });
  for (const char* path : {"client/permission", "platform-info"}) {
    api_->handleProtected("POST", path, [](const Request&) { return reply(ok()); });
  }
  // Always the running version, so the agent finds nothing to install.
  api_->http().handle("GET", "/update/mac-zelt/latest.json", [](const Request&) {
    return reply({{"version", AppConfig::appVersion()}, {"notes", ""}});
  });
}

void StandInServer::addTaskRoutes(std::int64_t taskId) {
  for (const char* action : {"archive", "complete", "move"}) {
    api_->handleProtected("POST", "tasks/" + std::to_string(taskId) + "/" + action,
                          [this, taskId, action = std::string(action)](const Request& request) {
                            const StandInOrganisation::Reply done = organisation_.taskAction(
                                taskId, action, json::parse(request.body, nullptr, false));
                            return reply(done.body, done.status);
                          });
  }
}

TestHttpServer::Answer StandInServer::around(const Request& request, const TestHttpServer::Handler& route) {
  if (request.path.starts_with(kControlPath)) return control(request);
  const StandInFaults::Mode mode = faults_.current();
  std::optional<std::string> fault;
  Answer answer;
  if (std::optional<Answer> instead = StandInFaults::interfere(mode, isProtected(request.path))) {
    fault = StandInFaults::name(mode);
    answer = std::move(*instead);
  } else {
    answer = route(request);
    if (mode == StandInFaults::Mode::slow) {
      fault = StandInFaults::name(mode);
      answer.delay = faults_.delay();
    }
  }
  learnSession(request, answer);
  record(request, answer, fault);
  return answer;
}

TestHttpServer::Answer StandInServer::control(const Request& request) {
  if (request.path != "/control/fault") return reply({{"message", "unknown control"}}, 404);
  if (request.method == "POST") {
    try {
      faults_.set(json::parse(request.body));
    } catch (const std::exception& error) {
      return reply({{"message", error.what()}}, 400);
    }
  }
  const json state = faults_.describe();
  requests_.append({{"at", now()}, {"control", state}});
  return reply(state);
}

TestHttpServer::Answer StandInServer::batch(const Request& request) {
  const json body = json::parse(request.body, nullptr, false);
  const auto tracks = body.is_object() ? body.find("tracks") : body.end();
  if (!body.is_object() || tracks == body.end() || !tracks->is_array())
    return reply({{"status", "error"}, {"message", "The tracks field is required."}}, 422);
  json items = json::array();
  std::int64_t todaysTime = 0;
  for (const json& chunk : *tracks) {
    json chain;
    json item = organisation_.storeChunk(chunk, todaysTime, chain);
    chunks_.append({{"at", now()}, {"item", item}, {"chain", chain}, {"chunk", chunk}});
    items.push_back(std::move(item));
  }
  return reply({{"status", "success"}, {"data", {{"items", std::move(items)}, {"todaysTime", todaysTime}}}});
}

TestHttpServer::Answer StandInServer::screenshot(const Request& request) {
  json fields = json::object();
  json files = json::array();
  for (const TestHttpServer::FormPart& part : request.formParts) {
    if (part.fileName.empty()) {
      fields[part.name] = part.content;
      continue;
    }
    // Saved under a name of ours: the client's name is only recorded.
    const char* extension = part.contentType == "image/webp" ? "webp" : "jpg";
    std::uint64_t serial;
    {
      std::lock_guard lock(screenshotMutex_);
      serial = ++screenshotSerial_;
    }
    const std::string name =
        std::to_string(::getpid()) + "-" + std::to_string(serial) + "." + extension;
    const std::filesystem::path saved = options_.recordFolder / "screenshots" / name;
    writeFile(saved, part.content);
    files.push_back({{"field", part.name},
                     {"file_name", part.fileName},
                     {"content_type", part.contentType},
                     {"bytes", part.content.size()},
                     {"saved", saved.string()}});
  }
  if (files.empty()) return reply({{"status", "error"}, {"message", "The screenshots field is required."}}, 422);
  screenshots_.append({{"at", now()}, {"fields", fields}, {"files", files}});
  return reply({{"status", "success"}, {"data", {{"stored", files.size()}}}});
}

void StandInServer::learnSession(const Request& request, const Answer& answer) {
  const bool login = request.path == api_->path("login");
  if ((!login && request.path != api_->path("auth/refresh")) || answer.status != 200) return;
  const json sent = json::parse(request.body, nullptr, false);
  const json answered = json::parse(answer.body, nullptr, false);
  if (!sent.is_object() || !answered.is_object() || !answered.contains("data")) return;
  const json& data = answered["data"];
  std::optional<std::string> spent;
  if (!login && sent.contains("refreshToken")) spent = sent["refreshToken"].get<std::string>();
  organisation_.rememberSession(data["access_token"], data["refresh_token"], spent);
  if (sent.contains("device_public_key")) organisation_.rememberDeviceKey(sent["device_public_key"]);
}

void StandInServer::record(const Request& request, const Answer& answer, const std::optional<std::string>& fault) {
  json headers = json::object();
  for (const HttpHeader& header : request.headers) {
    if (AsciiCase::equalIgnoringCase(header.name, "Authorization")) {
      headers[header.name] = "Bearer " + tokenId(header.value.substr(header.value.find(' ') + 1)) + "|…";
    } else if (AsciiCase::equalIgnoringCase(header.name, "X-Device-Proof")) {
      headers[header.name] = "(present)";
    } else {
      headers[header.name] = header.value;
    }
  }
  json entry = {{"at", now()},
                {"method", request.method},
                {"path", request.path},
                {"query", request.query},
                {"headers", std::move(headers)},
                {"status", answer.status}};
  if (!request.body.empty()) entry["body"] = recordedBody(request.body);
  if (!request.formParts.empty()) {
    json parts = json::array();
    for (const TestHttpServer::FormPart& part : request.formParts) {
      json described = {{"name", part.name}, {"bytes", part.content.size()}};
      if (part.fileName.empty()) described["value"] = part.content;
      else described["file_name"] = part.fileName;
      parts.push_back(std::move(described));
    }
    entry["form"] = std::move(parts);
  }
  if (fault) entry["fault"] = *fault;
  requests_.append(entry);
}

void StandInServer::recordSocket(json record) {
  // The connect's auth carries the access token: only its id is kept.
  for (const char* key : {"connect", "refused"}) {
    if (record.contains(key) && record[key].is_object() && record[key].contains("token") &&
        record[key]["token"].is_string()) {
      record[key]["token"] = tokenId(record[key]["token"].get<std::string>()) + "|…";
    }
  }
  record["at"] = now();
  socketEvents_.append(record);
}

bool StandInServer::isProtected(const std::string& path) const {
  if (!path.starts_with(std::string(kBasePath) + "/")) return false;
  return path != api_->path("login") && path != api_->path("auth/refresh") && path != api_->path("proof/challenge");
}

}  // namespace halvora::test
