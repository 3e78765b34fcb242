#include "core/secure/FileSecretBackend.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/secret/SecretStatus.h"
#include "support/LogWatch.h"
#include "support/PlantedFifo.h"
#include "support/ScopedSyscalls.h"
#include "support/TempDir.h"
#include "support/UnreadableFile.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kService = "com.halvora.app";

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> corruptCopiesIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("secrets.json.corrupt-")) found.push_back(entry.path());
  return found;
}

class FileSecretBackendTest : public testing::Test {
 protected:
  test::TempDir dir_;
  const fs::path folder_ = dir_ / "Halvora";
  const fs::path file_ = folder_ / "secrets.json";
};

TEST_F(FileSecretBackendTest, KeepsItemsInAPrivateFileAcrossInstances) {
  const std::string key("\0\x01\xff key bytes", 13);
  {
    FileSecretBackend secrets(file_);
    EXPECT_EQ(secrets.copyMatching(kService, "device.key").status, SecretStatus::itemNotFound);
    EXPECT_EQ(secrets.update(kService, "device.key", key), SecretStatus::itemNotFound);
    EXPECT_EQ(secrets.remove(kService, "device.key"), SecretStatus::itemNotFound);
    EXPECT_FALSE(fs::exists(file_)) << "a call that changes nothing writes nothing";

    ASSERT_EQ(secrets.add(kService, "device.key", key), SecretStatus::success);
    ASSERT_EQ(secrets.add(kService, "auth.session", "first"), SecretStatus::success);
    ASSERT_EQ(secrets.add("com.other.app", "auth.session", "foreign"), SecretStatus::success);
    EXPECT_EQ(secrets.add(kService, "auth.session", "ignored"), SecretStatus::duplicateItem);
    EXPECT_EQ(secrets.update(kService, "auth.session", "second"), SecretStatus::success);
  }
  EXPECT_EQ(modeOf(folder_), 0700);
  EXPECT_EQ(modeOf(file_), 0600);

  FileSecretBackend reopened(file_);
  EXPECT_EQ(reopened.copyMatching(kService, "device.key").data, key);
  EXPECT_EQ(reopened.copyMatching(kService, "auth.session").data, "second");
  EXPECT_EQ(reopened.copyMatching("com.other.app", "auth.session").data, "foreign");
  EXPECT_EQ(reopened.remove(kService, "auth.session"), SecretStatus::success);
  EXPECT_EQ(reopened.copyMatching(kService, "auth.session").status, SecretStatus::itemNotFound);

  std::vector<std::string> handed;
  EXPECT_EQ(reopened.handOver([&](const std::vector<FileSecretBackend::Item>& items) {
    for (const auto& item : items) handed.push_back(item.service + "/" + item.account + "=" + item.data);
    return false;
  }), FileSecretBackend::Handover::refused);
  EXPECT_EQ(handed, (std::vector<std::string>{"com.halvora.app/device.key=" + key, "com.other.app/auth.session=foreign"}));
  EXPECT_TRUE(fs::exists(file_)) << "kept while the taker did not take every item";
  EXPECT_EQ(reopened.handOver([](const auto&) { return true; }), FileSecretBackend::Handover::moved);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(reopened.handOver([](const auto&) -> bool { throw std::logic_error("no file: nothing to take"); }),
            FileSecretBackend::Handover::noFile);
}

// A link or a FIFO planted at the name: the secrets behind it are not read,
// and the run says so once rather than at every read.
TEST_F(FileSecretBackendTest, APlantedLinkOrFifoIsNeitherReadNorWrittenThroughAndIsLoggedOnce) {
  const std::string planted = R"({"com.halvora.app":{"device.key":"cGxhbnRlZA=="}})";
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "FIFO");
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    const fs::path elsewhere = dir_ / "elsewhere.json";
    ASSERT_TRUE(AtomicFile::write(planted, elsewhere));
    std::optional<test::PlantedFifo> fifo;
    if (link) {
      fs::create_symlink(elsewhere, file_);
    } else {
      ASSERT_TRUE(fifo.emplace(file_, planted).planted());
    }
    test::LogWatch log("KeychainStore:");

    FileSecretBackend secrets(file_);
    EXPECT_EQ(secrets.copyMatching(kService, "device.key").status, SecretStatus::itemNotFound);
    EXPECT_EQ(secrets.copyMatching(kService, "auth.session").status, SecretStatus::itemNotFound);
    EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN KeychainStore: secrets.json is " +
                                                      std::string(link ? "a link" : "not a regular file") +
                                                      "; its secrets read as none and the entry is replaced at the "
                                                      "next write"});
    ASSERT_EQ(secrets.add(kService, "device.key", "mine"), SecretStatus::success);
    EXPECT_EQ(contentOf(elsewhere), planted);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file_)));
    EXPECT_EQ(secrets.copyMatching(kService, "device.key").data, "mine");
  }
}

// A rewrite that fails keeps the file as it was and answers "not writable
// now": a caller that took the answer for a stale item would delete the
// item, and lose it when its re-adding fails too.
TEST_F(FileSecretBackendTest, AFailedRewriteKeepsTheFileAndAnswersNotWritableNow) {
  FileSecretBackend secrets(file_);
  ASSERT_EQ(secrets.add(kService, "device.key", "only copy"), SecretStatus::success);
  const std::string before = contentOf(file_);
  {
    test::ScopedSyscalls fault;
    fault.table.rename = [](const char*, const char*) {
      errno = ENOSPC;
      return -1;
    };
    test::LogWatch log("KeychainStore:");
    EXPECT_EQ(secrets.update(kService, "device.key", "new"), SecretStatus::notAvailable);
    EXPECT_EQ(secrets.remove(kService, "device.key"), SecretStatus::notAvailable);
    EXPECT_EQ(secrets.add(kService, "auth.session", "new"), SecretStatus::notAvailable);
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[0], "WARN KeychainStore: could not write secrets.json; it keeps what it held before");
  }
  EXPECT_EQ(contentOf(file_), before);
}

TEST_F(FileSecretBackendTest, AFileThatDoesNotDecodeIsMovedAsideUnloggedAndReadsAsEmpty) {
  for (const std::string& content : {std::string("{\"com.halvora.app\":{\"device.key\":\"c2Vj"),
                                    std::string(R"(["c2VjcmV0"])"), std::string(R"({"com.halvora.app":"c2VjcmV0"})"),
                                    std::string(R"({"com.halvora.app":{"device.key":"!!c2VjcmV0"}})")}) {
    SCOPED_TRACE(content);
    fs::remove_all(folder_);
    ASSERT_TRUE(AtomicFile::write(content, file_));
    test::LogWatch log("KeychainStore:");

    FileSecretBackend secrets(file_);
    EXPECT_EQ(secrets.copyMatching(kService, "device.key").status, SecretStatus::itemNotFound);
    EXPECT_EQ(secrets.copyMatching(kService, "device.key").status, SecretStatus::itemNotFound);
    const std::vector<fs::path> copies = corruptCopiesIn(folder_);
    ASSERT_EQ(copies.size(), 1u) << "moved aside once, not copied at every read";
    EXPECT_EQ(contentOf(copies[0]), content);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].find("c2Vj"), std::string::npos) << log.entries()[0];
    EXPECT_EQ(secrets.add(kService, "device.key", "new"), SecretStatus::success);
  }
}

// Neither the file nor its lock could be opened: nothing is read or written
// until they can be, since without the lock another agent's change could
// be lost. A change answers "not writable now", never a status that would
// make its caller take the item for a stale one and remove it.
TEST_F(FileSecretBackendTest, AFileOrLockThatCannotBeOpenedIsNeverWrittenOver) {
  FileSecretBackend secrets(file_);
  ASSERT_EQ(secrets.add(kService, "device.key", "only copy"), SecretStatus::success);
  const std::string before = contentOf(file_);
  for (const fs::path& unopenable : {file_, fs::path(file_) += ".lock"}) {
    SCOPED_TRACE(unopenable.filename().string());
    {
      test::UnreadableFile unreadable(unopenable);
      EXPECT_EQ(secrets.copyMatching(kService, "device.key").status, SecretStatus::fromErrno(EIO));
      EXPECT_EQ(secrets.update(kService, "device.key", "new"), SecretStatus::notAvailable);
      EXPECT_EQ(secrets.add(kService, "auth.session", "new"), SecretStatus::notAvailable);
      EXPECT_EQ(secrets.remove(kService, "device.key"), SecretStatus::notAvailable);
      EXPECT_EQ(secrets.handOver([](const auto&) { return true; }), FileSecretBackend::Handover::unreadable);
    }
    EXPECT_EQ(contentOf(file_), before);
    EXPECT_EQ(secrets.copyMatching(kService, "device.key").data, "only copy");
  }
}

// Another process of the user holds the lock and does not let go: each
// call waits five seconds for it, then answers "not available now" with
// nothing read or written; a holder that lets go within the wait is waited
// for.
TEST_F(FileSecretBackendTest, ALockHeldElsewhereIsWaitedForAFewSecondsThenNotAvailable) {
  std::chrono::milliseconds waited{0};
  std::function<void()> duringWait;
  FileSecretBackend secrets(file_, Clock::system(), [&](std::chrono::milliseconds wait) {
    waited += wait;
    if (duringWait && waited >= 3s) std::exchange(duringWait, nullptr)();
  });
  ASSERT_EQ(secrets.add(kService, "device.key", "only copy"), SecretStatus::success);
  const std::string before = contentOf(file_);
  const auto holdLock = [&] {
    const int fd = ::open((fs::path(file_) += ".lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    return fd;
  };

  const int held = holdLock();
  const std::vector<std::pair<std::string, std::function<int()>>> calls = {
      {"copyMatching", [&] { return secrets.copyMatching(kService, "device.key").status; }},
      {"update", [&] { return secrets.update(kService, "device.key", "new"); }},
      {"add", [&] { return secrets.add(kService, "auth.session", "new"); }},
      {"remove", [&] { return secrets.remove(kService, "device.key"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    waited = 0ms;
    test::LogWatch log("KeychainStore:");
    EXPECT_EQ(call(), SecretStatus::notAvailable);
    EXPECT_EQ(waited, 5s);
    EXPECT_EQ(log.entries(), std::vector<std::string>{"WARN KeychainStore: secrets.json.lock stayed held by another "
                                                      "process; the secrets are not available now"});
  }
  waited = 0ms;
  EXPECT_EQ(secrets.handOver([](const auto&) { return true; }), FileSecretBackend::Handover::unreadable);
  EXPECT_EQ(waited, 5s);
  EXPECT_EQ(contentOf(file_), before);

  waited = 0ms;
  duringWait = [&] { ::close(held); };
  EXPECT_EQ(secrets.update(kService, "device.key", "new"), SecretStatus::success);
  EXPECT_EQ(waited, 3s);
  EXPECT_EQ(secrets.copyMatching(kService, "device.key").data, "new");
}

}  // namespace
}  // namespace halvora
