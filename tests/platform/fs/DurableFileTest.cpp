#include "platform/fs/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/Syscalls.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Compares without printing 100 KiB when the contents differ.
testing::AssertionResult holds(const fs::path& file, const std::string& expected) {
  const std::string content = readFile(file);
  if (content == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << file.filename() << " holds " << content.size() << " bytes starting \""
                                     << content.substr(0, 16) << "\", expected " << expected.size()
                                     << " bytes starting \"" << expected.substr(0, 16) << "\"";
}

void writePlainFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Every name below `folder`, relative to it, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Counts descriptors opened through `table` and not yet closed, so a failure
// path that leaks one shows up.
std::shared_ptr<int> countOpenDescriptors(Syscalls& table) {
  auto open = std::make_shared<int>(0);
  table.open = [open, inner = table.open](const char* path, int flags, mode_t mode) {
    int fd = inner(path, flags, mode);
    if (fd >= 0) ++*open;
    return fd;
  };
  table.close = [open, inner = table.close](int fd) {
    --*open;
    return inner(fd);
  };
  return open;
}

// Large enough that a write can fail halfway through.
const std::string kNewContent(100 * 1024, 'n');
const std::string kOldContent = "{\"old\":true}";

TEST(DurableFileTest, EmptyBufferLeavesAnEmptyTarget) {
  test::TempDir dir;
  const fs::path target = dir / "store.json";
  writePlainFile(target, kOldContent);

  EXPECT_TRUE(DurableFile::write("", target));

  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"store.json"});
}

TEST(DurableFileTest, CreatesMissingFolders) {
  test::TempDir dir;
  const fs::path target = dir / "outbox" / "parked" / "store.json";

  EXPECT_TRUE(DurableFile::write(kNewContent, target));

  EXPECT_TRUE(holds(target, kNewContent));
  EXPECT_EQ(namesIn(dir / "outbox" / "parked"), std::vector<std::string>{"store.json"});
}

TEST(DurableFileTest, FolderThatCannotBeCreatedFailsWithoutLeavingFiles) {
  test::TempDir dir;
  writePlainFile(dir / "blocker", "a file where a folder should be");

  EXPECT_FALSE(DurableFile::write(kNewContent, dir / "blocker" / "sub" / "store.json"));

  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"blocker"});
  EXPECT_EQ(readFile(dir / "blocker"), "a file where a folder should be");
}

// The umask narrows the creation mode, so 0277 shows whether the mode is set
// outright; 0 shows that nothing wider than 0600 is asked for.
TEST(DurableFileTest, TargetIsOwnerOnlyWhateverItsOldModeAndTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    test::TempDir dir;
    const fs::path target = dir / "store.json";
    writePlainFile(target, kOldContent);
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);

    mode_t previous = ::umask(mask);
    bool written = DurableFile::write(kNewContent, target);
    ::umask(previous);

    EXPECT_TRUE(written);
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_TRUE(holds(target, kNewContent));
  }
}

// The order is what makes the write durable: the data reaches the disk before
// the rename publishes it, and the folder is synced after the rename.
TEST(DurableFileTest, SyncsTheHiddenSiblingBeforeRenamingAndTheFolderAfter) {
  test::TempDir dir;
  const fs::path target = dir / "store.json";
  writePlainFile(target, kOldContent);

  std::vector<std::string> calls;
  std::map<int, std::string> kinds;  // descriptor -> "file" or "folder"
  std::string filePath, folderPath, renamedFrom, renamedTo;
  int fileFlags = 0, folderFlags = 0;
  mode_t fileMode = 0;
  test::ScopedSyscalls syscalls;
  Syscalls& table = syscalls.table;
  table.open = [&, inner = table.open](const char* path, int flags, mode_t mode) {
    int fd = inner(path, flags, mode);
    const bool folder = (flags & O_DIRECTORY) != 0;
    kinds[fd] = folder ? "folder" : "file";
    calls.push_back("open " + kinds[fd]);
    (folder ? folderPath : filePath) = path;
    (folder ? folderFlags : fileFlags) = flags;
    if (!folder) fileMode = mode;
    return fd;
  };
  table.write = [&, inner = table.write](int fd, const void* data, std::size_t size) {
    calls.push_back("write " + kinds[fd]);
    return inner(fd, data, size);
  };
  table.fsync = [&, inner = table.fsync](int fd) {
    calls.push_back("fsync " + kinds[fd]);
    return inner(fd);
  };
  table.close = [&, inner = table.close](int fd) {
    calls.push_back("close " + kinds[fd]);
    return inner(fd);
  };
  table.rename = [&, inner = table.rename](const char* from, const char* to) {
    calls.push_back("rename");
    renamedFrom = from;
    renamedTo = to;
    return inner(from, to);
  };

  EXPECT_TRUE(DurableFile::write(kNewContent, target));

  EXPECT_EQ(calls, (std::vector<std::string>{"open file", "write file", "fsync file", "close file", "rename",
                                             "open folder", "fsync folder", "close folder"}));
  const fs::path temporary(filePath);
  EXPECT_EQ(temporary.parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(temporary.filename().string(), std::regex(R"(\.store\.json\.tmp-[0-9A-F]{8})")))
      << temporary;
  EXPECT_EQ(fileFlags, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);  // never an existing file or link
  EXPECT_EQ(fileMode, 0600u);
  EXPECT_EQ(renamedFrom, filePath);
  EXPECT_EQ(fs::path(renamedTo), target);
  EXPECT_EQ(fs::path(folderPath), dir.path());
  EXPECT_EQ(folderFlags & (O_DIRECTORY | O_CLOEXEC), O_DIRECTORY | O_CLOEXEC);
  EXPECT_TRUE(holds(target, kNewContent));
}

struct Fault {
  const char* name;
  std::function<void(Syscalls&)> inject;
  // A failed write keeps the old content; a write that gets through leaves
  // the new one. Either way the temporary file is gone.
  bool written;
};

ssize_t failWith(int error) {
  errno = error;
  return -1;
}

// A write whose first call returns `result` with errno `error`; later calls go through.
std::function<ssize_t(int, const void*, std::size_t)> failFirstWrite(
    ssize_t result, int error, std::function<ssize_t(int, const void*, std::size_t)> inner) {
  return [=, calls = std::make_shared<int>(0)](int fd, const void* data, std::size_t size) {
    if ((*calls)++ > 0) return inner(fd, data, size);
    errno = error;
    return result;
  };
}

TEST(DurableFileTest, FaultsFailTheWriteOrAreRiddenOutAndNeverLeaveATemporaryFile) {
  const std::vector<Fault> faults = {
      {"open fails", [](Syscalls& s) { s.open = [](const char*, int, mode_t) { return int(failWith(ENOSPC)); }; },
       false},
      // Failing only the first call shows that a failed write is not retried.
      {"write interrupted once", [](Syscalls& s) { s.write = failFirstWrite(-1, EINTR, s.write); }, false},
      {"write returns 0 once", [](Syscalls& s) { s.write = failFirstWrite(0, 0, s.write); }, false},
      {"write fails after a partial write",
       [](Syscalls& s) {
         s.write = [inner = s.write, calls = std::make_shared<int>(0)](int fd, const void* data, std::size_t size) {
           return (*calls)++ == 0 ? inner(fd, data, size / 2) : failWith(ENOSPC);
         };
       },
       false},
      {"fsync fails", [](Syscalls& s) { s.fsync = [](int) { return int(failWith(EIO)); }; }, false},
      {"rename fails", [](Syscalls& s) { s.rename = [](const char*, const char*) { return int(failWith(EXDEV)); }; },
       false},
      {"write takes at most 1000 bytes per call",
       [](Syscalls& s) {
         s.write = [](int fd, const void* data, std::size_t size) {
           return ::write(fd, data, std::min<std::size_t>(size, 1000));
         };
       },
       true},
      {"folder cannot be opened",
       [](Syscalls& s) {
         s.open = [inner = s.open](const char* path, int flags, mode_t mode) {
           return (flags & O_DIRECTORY) ? int(failWith(EACCES)) : inner(path, flags, mode);
         };
       },
       true},
      {"folder fsync fails",
       [](Syscalls& s) {
         auto folderFd = std::make_shared<int>(-1);
         s.open = [folderFd, inner = s.open](const char* path, int flags, mode_t mode) {
           int fd = inner(path, flags, mode);
           if (flags & O_DIRECTORY) *folderFd = fd;
           return fd;
         };
         s.fsync = [folderFd, inner = s.fsync](int fd) { return fd == *folderFd ? int(failWith(EINVAL)) : inner(fd); };
       },
       true},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    test::TempDir dir;
    const fs::path target = dir / "store.json";
    writePlainFile(target, kOldContent);
    test::ScopedSyscalls syscalls;
    fault.inject(syscalls.table);
    std::shared_ptr<int> openDescriptors = countOpenDescriptors(syscalls.table);

    bool written = DurableFile::write(kNewContent, target);

    EXPECT_EQ(written, fault.written);
    EXPECT_TRUE(holds(target, fault.written ? kNewContent : kOldContent));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"store.json"});
    EXPECT_EQ(*openDescriptors, 0) << "descriptor left open";
  }
}

}  // namespace
}  // namespace halvora
