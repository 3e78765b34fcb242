#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/DurableFileWriterContents.h"
#include "platform/fs/TemporarySibling.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"

namespace halvora {
namespace {

namespace fs = std::filesystem;
namespace contents = test::DurableFileWriterContents;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Starts the writer on `target` and waits for its first complete write.
// Returns its pid, or -1 when it could not be started or never got ready.
pid_t startWriter(const fs::path& target) { return test::startReadyHelper("durable_file_writer", {target.string()}); }

// Kills a writer that replaces one file over and over at a random moment, many
// times: the file must always hold one complete content, never an empty, cut
// or mixed one. A killed process loses nothing the kernel already holds, so
// this checks the temporary-file-and-rename protocol, not the flushes (the
// unit test checks their order).
TEST(DurableFileIntegrationTest, KilledWriterLeavesOneCompleteContent) {
  test::TempDir dir;
  const fs::path target = dir / "track-queue.json";
  const std::string a = contents::a();
  const std::string b = contents::b();
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> runMicros(0, 15'000);
  constexpr int kRounds = 200;

  int heldA = 0;
  int heldB = 0;
  for (int round = 0; round < kRounds; ++round) {
    pid_t pid = startWriter(target);
    ASSERT_GT(pid, 0) << "round " << round << ": writer did not start or never got ready";
    std::this_thread::sleep_for(std::chrono::microseconds(runMicros(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "round " << round << ": writer stopped by itself, status " << status;

    const std::string held = readFile(target);
    if (held == a) {
      ++heldA;
    } else if (held == b) {
      ++heldB;
    } else {
      FAIL() << "round " << round << ": target holds " << contents::describe(held);
    }
  }
  // How often each content survived; on a fast disk both show up. Kills land
  // after the first write completed, so every round interrupts an overwrite.
  RecordProperty("heldA", heldA);
  RecordProperty("heldB", heldB);

  // A kill between creating the temporary file and renaming it leaves the
  // temporary behind; that is expected. It must stay a hidden sibling that
  // no reader mistakes for the target.
  const std::regex temporaryName(R"(\.track-queue\.json\.tmp-[0-9A-F]{8})");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path() == target) continue;
    EXPECT_TRUE(std::regex_match(entry.path().filename().string(), temporaryName)) << entry.path();
  }

  // The next start removes them all.
  TemporarySibling::removeLeftovers(dir.path());
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{target});
}

}  // namespace
}  // namespace halvora
