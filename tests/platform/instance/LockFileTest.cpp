#include "platform/instance/LockFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/fs/AtomicFile.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

extern char** environ;

namespace halvora {
namespace {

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

}  // namespace
}  // namespace halvora
