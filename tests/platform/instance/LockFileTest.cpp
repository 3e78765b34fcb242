#include "platform/instance/LockFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/fs/AtomicFile.h"
#include "support/PlantedFifo.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

extern char** environ;

namespace halvora {
namespace {

using namespace std::chrono_literals;

// A second LockFile on the same path opens its own description, so it meets
// the first exactly as another process would.
TEST(LockFileTest, OneHolderAtATimeNamedByItsPidAndFreeOnceItGoes) {
  test::TempDir folder;
  const std::filesystem::path path = folder / "agent.lock";
  auto first = std::make_unique<LockFile>(path);
  ASSERT_EQ(first->take(), LockFile::Outcome::taken);
  EXPECT_EQ(first->error(), "");
  EXPECT_EQ(first->take(), LockFile::Outcome::taken) << "asking again keeps it";

  LockFile second(path);
  EXPECT_EQ(second.take(), LockFile::Outcome::held);
  EXPECT_EQ(second.holderPid(), ::getpid());
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  first.reset();
  EXPECT_EQ(second.take(), LockFile::Outcome::taken);
}

// Only O_CLOEXEC keeps the lock from a child that does not close what it
// inherits: a browser or a relaunched agent outliving the holder would
// otherwise hold the lock on its behalf.
TEST(LockFileTest, AChildStartedByTheHolderDoesNotKeepIt) {
  test::TempDir folder;
  auto holder = std::make_unique<LockFile>(folder / "agent.lock");
  ASSERT_EQ(holder->take(), LockFile::Outcome::taken);
  char program[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {program, seconds, nullptr};
  pid_t child = -1;
  ASSERT_EQ(::posix_spawn(&child, program, nullptr, nullptr, argv, environ), 0);

  holder.reset();
  EXPECT_EQ(LockFile(folder / "agent.lock").take(), LockFile::Outcome::taken);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(LockFileTest, AFileThatCannotBeOpenedIsAFailureWithItsReason) {
  test::TempDir folder;
  const std::filesystem::path path = folder / "agent.lock";
  {
    test::ScopedSyscalls fault;
    fault.table.open = [](const char*, int, mode_t) {
      errno = ENOSPC;
      return -1;
    };
    LockFile lock(path);
    EXPECT_EQ(lock.take(), LockFile::Outcome::failed);
    EXPECT_EQ(lock.error(), "cannot open " + path.string() + ": No space left on device");
  }
  // A link planted in its place is not followed.
  ASSERT_TRUE(AtomicFile::write("kept", folder / "elsewhere"));
  std::filesystem::create_symlink(folder / "elsewhere", path);
  LockFile lock(path);
  EXPECT_EQ(lock.take(), LockFile::Outcome::failed);
  EXPECT_NE(lock.error().find("Too many levels of symbolic links"), std::string::npos) << lock.error();
  EXPECT_EQ(AtomicFile::read(folder / "elsewhere"), "kept");
}

// Only "would block" says another holds the file. Any other refusal (a
// network home without locks answers ENOLCK) leaves it held by no one, and
// says why.
TEST(LockFileTest, OnlyWouldBlockMeansHeld) {
  test::TempDir folder;
  const std::filesystem::path path = folder / "agent.lock";
  const struct {
    int error;
    LockFile::Outcome outcome;
    std::string why;
  } cases[] = {
      {EWOULDBLOCK, LockFile::Outcome::held, ""},
      {ENOLCK, LockFile::Outcome::unavailable, "cannot lock " + path.string() + ": No locks available"},
      {EIO, LockFile::Outcome::unavailable, "cannot lock " + path.string() + ": Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    test::ScopedSyscalls fault;
    fault.table.flock = [error = c.error](int, int) {
      errno = error;
      return -1;
    };
    LockFile lock(path);
    EXPECT_EQ(lock.take(), c.outcome);
    EXPECT_EQ(lock.error(), c.why);
    EXPECT_EQ(lock.holderPid(), std::nullopt) << "no pid written";
  }
  EXPECT_EQ(LockFile(path).take(), LockFile::Outcome::taken);
}

// A FIFO planted at the file's name, a writer holding it open with nothing
// in it: reading a pid there would wait for that writer's next word, and
// flock would take the FIFO as the lock. Neither call waits, and nothing
// takes it.
TEST(LockFileTest, AFifoInItsPlaceIsNoLockAndNothingWaitsOnIt) {
  test::TempDir folder;
  const std::filesystem::path path = folder / "agent.lock";
  test::PlantedFifo fifo(path, "");
  ASSERT_TRUE(fifo.planted());
  LockFile lock(path);
  auto calls = std::async(std::launch::async, [&] {
    const std::optional<pid_t> pid = lock.holderPid();
    return std::pair(pid, lock.take());
  });
  EXPECT_EQ(calls.wait_for(10s), std::future_status::ready) << "reading the holder's pid waited on the FIFO";
  fifo.close();
  const auto [pid, outcome] = calls.get();
  EXPECT_EQ(pid, std::nullopt);
  EXPECT_EQ(outcome, LockFile::Outcome::failed);
  EXPECT_EQ(lock.error(), "cannot open " + path.string() + ": not a regular file");
}

}  // namespace
}  // namespace halvora
