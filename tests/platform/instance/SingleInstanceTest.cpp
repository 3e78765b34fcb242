#include "platform/instance/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "support/PlantedFifo.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

// Counts the "activate" deliveries the listener thread makes.
class Activations {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Connects to the socket and sends `bytes` as they are, then closes.
void sendRaw(const std::filesystem::path& socket, const std::string& bytes) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Makes `first` the first copy, listening.
void startFirst(SingleInstance& first, Activations& activations) {
  ASSERT_TRUE(first.claim().primary);
  first.listen(activations.callback());
}

TEST(SingleInstanceTest, SecondCopyReadsTheFirstsPidAndActivatesIt) {
  test::TempDir folder;
  Activations activations;
  SingleInstance first(folder.path());
  startFirst(first, activations);
  SingleInstance second(folder.path());
  const SingleInstance::Claim claim = second.claim();
  EXPECT_FALSE(claim.primary);
  EXPECT_EQ(claim.runningPid, ::getpid());
  EXPECT_TRUE(claim.activated);
  ASSERT_TRUE(activations.waitFor(1));

  // Both files are the user's alone.
  EXPECT_EQ(modeOf(folder / "com.halvora.app.lock"), 0600u);
  EXPECT_EQ(modeOf(folder / "com.halvora.app.socket") & 0777, 0600u);
}

TEST(SingleInstanceTest, OtherWordsOversizedAndSilentPeersChangeNothing) {
  test::TempDir folder;
  Activations activations;
  SingleInstance first(folder.path());
  startFirst(first, activations);
  const std::filesystem::path socket = folder / "com.halvora.app.socket";

  for (const std::string& message : {std::string("ACTIVATE"), std::string("activate\n"), std::string("quit"),
                                     std::string(""), "activate" + std::string(100, 'x'), std::string(5000, 'a')})
    sendRaw(socket, message);
  // Connections are served in order: once this one is seen, all were.
  sendRaw(socket, "activate");
  ASSERT_TRUE(activations.waitFor(1));
  EXPECT_EQ(activations.count(), 1);
}

TEST(SingleInstanceTest, ASocketLeftByADeadCopyIsReplaced) {
  test::TempDir folder;
  {
    // A copy that died without cleaning up: its socket file stays, its lock
    // went with its process.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / "com.halvora.app.socket").c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  Activations activations;
  SingleInstance next(folder.path());
  ASSERT_TRUE(next.claim().primary);
  EXPECT_EQ(next.error(), "");
  next.listen(activations.callback());
  EXPECT_TRUE(SingleInstance(folder.path()).claim().activated);
  EXPECT_TRUE(activations.waitFor(1));
}

TEST(SingleInstanceTest, TheLockIsFreeAgainOnceItsHolderIsGone) {
  test::TempDir folder;
  { EXPECT_TRUE(SingleInstance(folder.path()).claim().primary); }
  EXPECT_TRUE(SingleInstance(folder.path()).claim().primary);
}

// A FIFO at the lock's name, held open by a writer with nothing in it: an
// earlier copy took it as its lock, and the next one read its pid there and
// waited for ever. No copy takes it now, and none waits on it: each runs
// alone and says why.
TEST(SingleInstanceTest, AFifoAtTheLockIsWaitedOnByNoCopy) {
  test::TempDir folder;
  const std::filesystem::path lock = folder / "com.halvora.app.lock";
  test::PlantedFifo fifo(lock, "");
  ASSERT_TRUE(fifo.planted());
  auto first = std::make_unique<SingleInstance>(folder.path());
  first->claim();
  SingleInstance second(folder.path());
  auto claim = std::async(std::launch::async, [&] { return second.claim(); });
  EXPECT_EQ(claim.wait_for(10s), std::future_status::ready) << "the second copy waited on the FIFO";
  fifo.close();
  first.reset();
  EXPECT_TRUE(claim.get().primary);
  EXPECT_EQ(second.error(), "cannot open " + lock.string() + ": not a regular file");
}
}  // namespace
}  // namespace halvora
