#include "platform/socketio/SocketIoClient.h"

#include <QSslConfiguration>
#include <QWebSocket>
#include <algorithm>
#include <random>
#include <utility>

#include "platform/socketio/SocketIoPacket.h"

namespace halvora {
namespace {

// Engine.IO's defaults until the server's open packet states its own: the
// frame limit, and the heartbeat deadline (ping interval plus time-out),
// which also bounds the wait for the open packet itself.
constexpr std::size_t kDefaultMaxPayload = 1'000'000;
constexpr int kDefaultHeartbeatMillis = 25'000 + 20'000;

std::function<double()> seededRandom() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace

void SocketIoClient::SocketDeleter::operator()(QWebSocket* socket) const {
  // Signals of a socket being dropped must not reach the client any more.
  socket->disconnect();
  socket->abort();
  socket->deleteLater();
}

std::optional<QUrl> SocketIoClient::endpoint(std::string_view origin, std::string_view path) {
  QUrl url(QString::fromUtf8(origin.data(), static_cast<qsizetype>(origin.size())), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
    return std::nullopt;
  }
  if (!url.path().isEmpty() && url.path() != "/") return std::nullopt;
  if (url.scheme() == "https") {
    url.setScheme("wss");
  } else if (url.scheme() == "http") {
    url.setScheme("ws");
  } else {
    return std::nullopt;
  }
  QString socketPath = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
  if (!socketPath.endsWith('/')) socketPath += '/';
  url.setPath(socketPath);
  url.setQuery("EIO=4&transport=websocket");
  return url;
}

SocketIoClient::SocketIoClient(QUrl endpoint, Options options)
    : endpoint_(std::move(endpoint)),
      options_(std::move(options)),
      backoff_(options_.reconnection, options_.random ? options_.random : seededRandom()),
      maxPayload_(kDefaultMaxPayload) {
  heartbeat_.setSingleShot(true);
  reconnect_.setSingleShot(true);
  QObject::connect(&heartbeat_, &QTimer::timeout, &heartbeat_, [this] {
    lose("SocketIoClient: no ping from the server within " + std::to_string(heartbeat_.interval()) + " ms",
         state_ != State::connected);
  });
  QObject::connect(&reconnect_, &QTimer::timeout, &reconnect_, [this] { open(); });
}

SocketIoClient::~SocketIoClient() = default;

void SocketIoClient::connect(nlohmann::json auth) {
  auth_ = std::move(auth);
  if (state_ == State::idle || state_ == State::waiting) open();
}

void SocketIoClient::disconnect() {
  const bool wasConnected = state_ == State::connected;
  if (socket_) {
    // Closing emits the socket's signals; the client is leaving and no
    // longer listens.
    socket_->disconnect();
    if (wasConnected) sendFrame(SocketIoPacket::kDisconnect);
    // Hands the goodbye to the kernel before the socket goes.
    socket_->flush();
    socket_->close();
  }
  closeTransport();
  reconnect_.stop();
  backoff_.reset();
  state_ = State::idle;
  if (wasConnected && onDisconnect) onDisconnect();
}

void SocketIoClient::emitEvent(std::string_view name, const std::optional<nlohmann::json>& argument) {
  if (state_ != State::connected) return;
  sendFrame(SocketIoPacket::encodeEvent(name, argument));
}

bool SocketIoClient::isConnected() const { return state_ == State::connected; }

void SocketIoClient::open() {
  closeTransport();
  reconnect_.stop();
  state_ = State::opening;
  maxPayload_ = kDefaultMaxPayload;
  transportError_.clear();
  socket_.reset(new QWebSocket());
  QWebSocket* socket = socket_.get();
  socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
  socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
  if (options_.caFile) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // An unreadable file adds nothing, and the handshake then fails on the
    // unknown authority.
    tls.addCaCertificates(QString::fromStdString(*options_.caFile));
    socket->setSslConfiguration(tls);
  }
  QObject::connect(socket, &QWebSocket::connected, socket, [this] {
    state_ = State::handshaking;
    heartbeat_.start(kDefaultHeartbeatMillis);
  });
  QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) { receive(text); });
  QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [this](const QByteArray& data) {
    warn("SocketIoClient: dropped a binary frame of " + std::to_string(data.size()) + " bytes");
  });
  QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                   [this, socket](QAbstractSocket::SocketError) {
                     transportError_ = socket->errorString().toStdString();
                     transportEnded();
                   });
  QObject::connect(socket, &QWebSocket::disconnected, socket, [this] { transportEnded(); });
  socket->open(endpoint_);
}

void SocketIoClient::receive(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  const std::string_view frame(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  if (frame.size() > maxPayload_) {
    lose("SocketIoClient: protocol error — a frame of " + std::to_string(frame.size()) + " bytes exceeds the limit of " +
             std::to_string(maxPayload_),
         true);
    return;
  }
  handle(SocketIoPacket::decode(frame));
}

void SocketIoClient::handle(const SocketIoPacket& packet) {
  using Kind = SocketIoPacket::Kind;
  switch (packet.kind) {
    case Kind::open:
      if (state_ != State::handshaking) {
        warn("SocketIoClient: dropped a repeated open packet");
        return;
      }
      maxPayload_ = std::min(packet.maxPayload, kMaxFrameBytes);
      heartbeat_.start(static_cast<int>((packet.pingInterval + packet.pingTimeout).count()));
      state_ = State::joining;
      sendFrame(SocketIoPacket::encodeConnect(auth_));
      return;
    case Kind::ping:
      sendFrame(SocketIoPacket::kPong);
      if (heartbeat_.isActive()) heartbeat_.start();
      return;
    case Kind::close:
      lose("SocketIoClient: the server closed the connection", state_ != State::connected);
      return;
    case Kind::connect:
      if (state_ != State::joining) {
        warn("SocketIoClient: dropped an unexpected connect reply");
        return;
      }
      state_ = State::connected;
      backoff_.reset();
      if (onConnect) onConnect();
      return;
    case Kind::connectError:
      lose("SocketIoClient: the server refused the connect — " + packet.message, true);
      return;
    case Kind::disconnect:
      lose("SocketIoClient: the server left the namespace", state_ != State::connected);
      return;
    case Kind::event:
      if (state_ == State::connected && onEvent) onEvent(packet.name, packet.arguments);
      return;
    case Kind::ignored:
      return;
    case Kind::dropped:
      warn("SocketIoClient: dropped " + packet.problem);
      return;
    case Kind::violation:
      lose("SocketIoClient: protocol error — " + packet.problem, true);
      return;
  }
}

void SocketIoClient::transportEnded() {
  std::string reason = transportError_;
  if (reason.empty() && socket_) {
    reason = "closed (" + std::to_string(static_cast<int>(socket_->closeCode())) + ")";
    if (!socket_->closeReason().isEmpty()) reason += " " + socket_->closeReason().toStdString();
  }
  lose("SocketIoClient: connection lost — " + reason, state_ != State::connected);
}

void SocketIoClient::lose(const std::string& reason, bool isError) {
  warn(reason);
  const bool wasConnected = state_ == State::connected;
  closeTransport();
  state_ = State::waiting;
  reconnect_.start(backoff_.next());
  if (wasConnected && onDisconnect) onDisconnect();
  if (isError && onError) onError(reason);
}

void SocketIoClient::closeTransport() {
  heartbeat_.stop();
  socket_.reset();
}

void SocketIoClient::sendFrame(std::string_view frame) {
  if (socket_) socket_->sendTextMessage(QString::fromUtf8(frame.data(), static_cast<qsizetype>(frame.size())));
}

void SocketIoClient::warn(std::string_view message) const {
  if (options_.warn) options_.warn(message);
}

}  // namespace halvora
