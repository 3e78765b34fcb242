#include "app/services/socket/SocketService.h"

#include <utility>

#include "core/api/APIClient.h"
#include "core/config/AppConfig.h"
#include "core/log/Log.h"
#include "core/secure/DeviceProof.h"
#include "core/session/CurrentUserContext.h"
#include "platform/dispatch/Spawn.h"
#include "platform/dispatch/WorkerCall.h"
#include "platform/socketio/SocketIoClient.h"

namespace halvora {
namespace {

using nlohmann::json;

// Strictly more than this must pass between two session probes.
constexpr auto kProbeSpacing = std::chrono::seconds(60);

}  // namespace

std::shared_ptr<SocketService> SocketService::create(Dependencies dependencies) {
  return std::shared_ptr<SocketService>(new SocketService(std::move(dependencies)));
}

SocketService& SocketService::shared() {
  static SocketService* instance = [] {
    auto* owner = new std::shared_ptr<SocketService>(create({
        .socketURL = AppConfig::socketURL(),
        .appVersion = AppConfig::appVersion(),
        .clock = Clock::system(),
        .api = APIClient::shared(),
        .user = CurrentUserContext::shared(),
        .deviceProof = DeviceProof::shared(),
        .caFile = AppConfig::trustedCaFile(),
    }));
    return owner->get();
  }();
  return *instance;
}

SocketService::SocketService(Dependencies dependencies) : deps_(std::move(dependencies)) {}

SocketService::~SocketService() = default;

json SocketService::connectPayload() const { return {{"token", token_}, {"appVersion", deps_.appVersion}}; }

void SocketService::connect(const std::string& token) {
  token_ = token;
  if (socket_) {
    socket_->connect(connectPayload());
    return;
  }
  const auto endpoint = SocketIoClient::endpoint(deps_.socketURL, AppConfig::socketPath);
  if (!endpoint) return;
  auto client = std::make_unique<SocketIoClient>(
      *endpoint, SocketIoClient::Options{.reconnection = deps_.reconnection,
                                         .warn = [](std::string_view message) { Log::warn(message); },
                                         .caFile = deps_.caFile});
  // The client is owned by the service, so its handlers never outlive it.
  client->onConnect = [this] { handleConnect(); };
  client->onDisconnect = [this] { deliver(&SocketService::onConnectionChange, false); };
  client->onError = [this](const std::string&) { probeSessionAfterError(); };
  client->onEvent = [this](const std::string& name, const json& arguments) {
    if (name == "system:event") handleSystemEvent(arguments.empty() ? nullptr : &arguments.front());
  };
  socket_ = std::move(client);
  socket_->connect(connectPayload());
}

void SocketService::disconnect() {
  if (socket_) socket_->disconnect();
  socket_.reset();
  deliver(&SocketService::onConnectionChange, false);
}

void SocketService::updateToken(const std::string& token) {
  MainExecutor::post([weak = weak_from_this(), token] {
    const std::shared_ptr<SocketService> self = weak.lock();
    if (!self || token == self->token_) return;
    self->token_ = token;
    if (!self->socket_) return;
    Log::info("Socket auth token rotated — reconnecting with the fresh token");
    self->socket_->disconnect();
    self->socket_->connect(self->connectPayload());
  });
}

void SocketService::emitPlay(std::int64_t projectId, std::optional<std::int64_t> taskId,
                             const std::optional<std::string>& projectTitle,
                             const std::optional<std::string>& taskTitle) {
  tracking_ = true;
  json play = {{"projectId", projectId}};
  if (taskId) play["taskId"] = *taskId;
  if (projectTitle) play["projectTitle"] = *projectTitle;
  if (taskTitle) play["taskTitle"] = *taskTitle;
  lastPlay_ = play;
  if (socket_) socket_->emitEvent("tracker:play", play);
}

void SocketService::emitPause() {
  tracking_ = false;
  if (socket_) socket_->emitEvent("tracker:pause");
}

void SocketService::handleConnect() {
  deliver(&SocketService::onConnectionChange, true);
  // Straight away, not through the delivery: the server learns of a timer
  // that played while the channel was down as soon as it is back.
  if (tracking_ && lastPlay_ && socket_) socket_->emitEvent("tracker:play", *lastPlay_);
}

void SocketService::probeSessionAfterError() {
  if (token_.empty()) return;
  const Nanos now = deps_.clock.bootTime();
  if (lastSessionProbe_ && now - *lastSessionProbe_ <= kProbeSpacing) return;
  lastSessionProbe_ = now;
  spawn(probeSession(weak_from_this(), deps_.api));
}

Task<void> SocketService::probeSession(std::weak_ptr<SocketService> weak, APIClient& api) {
  const std::optional<bool> alive = co_await onWorker([&api] { return api.probeSessionAlive(); });
  if (alive != false) co_return;
  Log::warn("Socket-error probe: refresh definitively rejected — session dead (missed takeover?), logging out gracefully");
  if (const std::shared_ptr<SocketService> self = weak.lock()) self->deliver(&SocketService::onSessionTakeover);
}

}  // namespace halvora
