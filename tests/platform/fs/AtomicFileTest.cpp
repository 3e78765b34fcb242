#include "platform/fs/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "support/PlantedFifo.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

mode_t modeOf(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(AtomicFileTest, ReplacesContentWithModeOfItsOwn) {
  test::TempDir dir;
  const fs::path target = dir / "settings.json";
  ASSERT_TRUE(AtomicFile::write("old", target, 0644));
  ASSERT_EQ(modeOf(target), 0644u);

  ASSERT_TRUE(AtomicFile::write("new content", target));
  EXPECT_EQ(AtomicFile::read(target), "new content");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"settings.json"});
}

TEST(AtomicFileTest, CreatesMissingFolders) {
  test::TempDir dir;
  const fs::path target = dir / "a" / "b" / "file";
  ASSERT_TRUE(AtomicFile::write("x", target));
  EXPECT_EQ(AtomicFile::read(target), "x");
}

TEST(AtomicFileTest, WritesThroughATemporaryFileBesideTheTarget) {
  test::TempDir dir;
  test::ScopedSyscalls calls;
  std::string openedPath;
  int openedFlags = 0;
  mode_t openedMode = 0;
  calls.table.open = [&](const char* path, int flags, mode_t mode) {
    openedPath = path;
    openedFlags = flags;
    openedMode = mode;
    return Syscalls::real().open(path, flags, mode);
  };
  ASSERT_TRUE(AtomicFile::write("x", dir / "data.bin", 0640));

  const fs::path temp(openedPath);
  EXPECT_EQ(temp.parent_path(), dir.path());
  EXPECT_EQ(temp.filename().string().rfind(".data.bin.tmp-", 0), 0u) << openedPath;
  EXPECT_EQ(temp.filename().string().size(), std::string(".data.bin.tmp-").size() + 8);
  EXPECT_EQ(openedFlags, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);  // never an existing file or link
  EXPECT_EQ(openedMode, 0640u);
}

TEST(AtomicFileTest, WriteLoopSurvivesShortWritesAndInterrupts) {
  test::TempDir dir;
  test::ScopedSyscalls calls;
  int call = 0;
  calls.table.write = [&](int fd, const void* data, std::size_t size) -> ssize_t {
    if (call++ % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return Syscalls::real().write(fd, data, std::min<std::size_t>(size, 3));
  };
  const std::string content = "a little longer than three bytes";
  ASSERT_TRUE(AtomicFile::write(content, dir / "f"));
  EXPECT_EQ(AtomicFile::read(dir / "f"), content);
}

TEST(AtomicFileTest, AnyFailureKeepsOldContentAndLeavesNoTemporaryFile) {
  struct Fault {
    const char* name;
    std::function<void(Syscalls&)> apply;
  };
  const std::vector<Fault> faults = {
      {"open", [](Syscalls& t) { t.open = [](const char*, int, mode_t) { errno = ENOSPC; return -1; }; }},
      {"write", [](Syscalls& t) { t.write = [](int, const void*, std::size_t) -> ssize_t { errno = EIO; return -1; }; }},
      {"write makes no progress", [](Syscalls& t) { t.write = [](int, const void*, std::size_t) -> ssize_t { return 0; }; }},
      {"close", [](Syscalls& t) {
         t.close = [](int fd) {
           Syscalls::real().close(fd);
           errno = EIO;
           return -1;
         };
       }},
      {"rename", [](Syscalls& t) { t.rename = [](const char*, const char*) { errno = EXDEV; return -1; }; }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    test::TempDir dir;
    const fs::path target = dir / "state.json";
    ASSERT_TRUE(AtomicFile::write("old", target));
    {
      test::ScopedSyscalls calls;
      fault.apply(calls.table);
      EXPECT_FALSE(AtomicFile::write("new", target));
    }
    EXPECT_EQ(AtomicFile::read(target), "old");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"state.json"});
  }
}

TEST(AtomicFileTest, ReadsWholeFilesOrNothing) {
  test::TempDir dir;
  std::string big(100'000, 'x');
  big[5] = '\0';
  big.back() = 'z';
  ASSERT_TRUE(AtomicFile::write(big, dir / "big"));
  ASSERT_TRUE(AtomicFile::write("", dir / "empty"));

  EXPECT_EQ(AtomicFile::read(dir / "big"), big);
  EXPECT_EQ(AtomicFile::read(dir / "empty"), "");
  EXPECT_EQ(AtomicFile::read(dir / "missing"), std::nullopt);
  EXPECT_EQ(AtomicFile::read(dir.path()), std::nullopt);
}

// Files of other kinds planted where the agent keeps its own are not read:
// a link is not followed, and a FIFO must not block the reader.
TEST(AtomicFileTest, ReadsOnlyRegularFilesAndFollowsNoLink) {
  test::TempDir dir;
  ASSERT_TRUE(AtomicFile::write("elsewhere", dir / "target"));
  fs::create_symlink(dir / "target", dir / "link");
  test::PlantedFifo fifo(dir / "fifo", "planted");
  ASSERT_TRUE(fifo.planted());

  EXPECT_EQ(AtomicFile::read(dir / "link"), std::nullopt);
  auto reading = std::async(std::launch::async, [&] { return AtomicFile::read(dir / "fifo"); });
  const bool returned = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "reading a FIFO blocked";
  fifo.close();
  EXPECT_EQ(reading.get(), std::nullopt);
}

}  // namespace
}  // namespace halvora
