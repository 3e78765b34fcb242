#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/instance/LockFile.h"

namespace halvora {

// One running copy of the agent per user. The first copy holds an exclusive
// lock on "<name>.lock" (its pid written inside) and listens on the local
// socket "<name>.socket" beside it; a later copy finds the lock taken, reads
// the holder's pid and sends it the one word "activate". The lock goes with
// the process that held it, also after SIGKILL, so a dead copy's socket is
// replaced by the next start. The lock file and the socket are the user's
// alone (mode 0600 in a folder only the user can enter, peers of other users
// refused).
class SingleInstance {
 public:
  static constexpr std::string_view activateMessage = "activate";
  // Longer messages are dropped unread beyond this.
  static constexpr std::size_t maxMessageBytes = 64;

  struct Claim {
    bool primary = false;
    // A later copy: the running copy's pid when its lock file names one.
    std::optional<pid_t> runningPid{};
    // A later copy: whether "activate" reached the running copy.
    bool activated = false;
  };

  // `folder` must exist or be creatable; `name` names the two files.
  explicit SingleInstance(std::filesystem::path folder, std::string name = "com.halvora.app");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock (the first copy) or hands "activate" to the copy that
  // holds it. A first copy whose socket cannot be set up still runs as the
  // one instance, as does a copy whose lock file cannot be opened or locked
  // (nor is any other file in its place waited on); `error()` then says
  // why.
  Claim claim();

  // The first copy only: from now on every "activate" from a peer of this
  // user runs `onActivate` on the listener's own thread. Anything else
  // (another word, more than maxMessageBytes, no word within a second) is
  // ignored.
  void listen(std::function<void()> onActivate);

  const std::string& error() const { return error_; }

 private:
  bool takeLock();
  bool bindSocket();
  bool sendActivate() const;
  void serve();
  void handleConnection(int connection);

  const std::filesystem::path folder_;
  const std::filesystem::path socketPath_;
  LockFile lock_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::function<void()> onActivate_;
  std::thread listener_;
  std::string error_;
};

}  // namespace halvora
