#include "platform/instance/SingleInstance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>


namespace halvora {
namespace {

constexpr int readTimeoutMs = 1000;

std::string describeErrno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool fillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), socketPath_(folder_ / (name + ".socket")), lock_(folder_ / (name + ".lock")) {}

SingleInstance::~SingleInstance() {
  stopping_.store(true);
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof(one));
  }
  if (listener_.joinable()) listener_.join();
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(socketPath_.c_str());
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

SingleInstance::Claim SingleInstance::claim() {
  std::error_code ignored;
  std::filesystem::create_directories(folder_, ignored);
  if (takeLock()) {
    bindSocket();
    return {.primary = true};
  }
  Claim claim{.primary = false, .runningPid = lock_.holderPid()};
  // The holder may be between taking its lock and listening: a short grace.
  for (int attempt = 0; attempt < 20 && !claim.activated; ++attempt) {
    claim.activated = sendActivate();
    if (!claim.activated) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return claim;
}

bool SingleInstance::takeLock() {
  const LockFile::Outcome outcome = lock_.take();
  error_ = lock_.error();
  // Without a lock file, or one its file system cannot lock, there is no way
  // to find a first copy: run alone.
  return outcome != LockFile::Outcome::held;
}

bool SingleInstance::bindSocket() {
  sockaddr_un address{};
  if (!fillAddress(socketPath_, address)) {
    error_ = "socket path too long: " + socketPath_.string();
    return false;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error_ = describeErrno("socket");
    return false;
  }
  // We hold the lock, so a socket file left here belongs to a dead copy.
  ::unlink(socketPath_.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    error_ = describeErrno("cannot listen on " + socketPath_.string());
    ::close(fd);
    return false;
  }
  listenFd_ = fd;
  return true;
}

bool SingleInstance::sendActivate() const {
  sockaddr_un address{};
  if (!fillAddress(socketPath_, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              ::send(fd, activateMessage.data(), activateMessage.size(), MSG_NOSIGNAL) ==
                  static_cast<ssize_t>(activateMessage.size());
  ::close(fd);
  return sent;
}

void SingleInstance::listen(std::function<void()> onActivate) {
  if (listenFd_ < 0 || listener_.joinable()) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    error_ = describeErrno("eventfd");
    return;
  }
  onActivate_ = std::move(onActivate);
  listener_ = std::thread([this] { serve(); });
}

void SingleInstance::serve() {
  while (!stopping_.load()) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    handleConnection(connection);
    ::close(connection);
  }
}

void SingleInstance::handleConnection(int connection) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::getuid()) return;
  std::string message;
  char buffer[maxMessageBytes + 1];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{connection, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0 || fds[1].revents != 0) return;
    const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
    if (n < 0) return;
    if (n == 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
    if (message.size() > maxMessageBytes) return;
  }
  if (message == activateMessage && onActivate_) onActivate_();
}

}  // namespace halvora
