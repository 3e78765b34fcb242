#include "core/watchdog/MainThreadWatchdog.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "StackSamplingProbe.h"
#include "platform/fs/AtomicFile.h"
#include "platform/process/ChildProcess.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Outcome = ChildProcess::Result::Outcome;

// Runs for about 35 s: a helper's main thread really wedges and the real
// watchdog, gdb and relaunch shell deal with it.
TEST(MainThreadWatchdogIntegrationTest, WedgedProcessRestartsItselfAndTheNextStartFindsTheEvidence) {
  test::TempDir dir;
  const std::string helper = std::string(HALVORA_TEST_HELPER_DIR) + "/main_thread_hang";
  const std::string dataHome = (dir / "data").string();
  // The relaunch runs a recorder instead of a second copy. Its folder's name
  // would break any script it was spliced into.
  const std::filesystem::path odd = dir / "relaunch 'odd' \"dir\" $(false);x";
  std::filesystem::create_directories(odd);
  const std::filesystem::path recorder = odd / "recorder.sh";
  ASSERT_TRUE(AtomicFile::write("#!/bin/sh\nprintf 'relaunched with %s arguments\\n' \"$#\" > \"${0%/*}/relaunched.txt\"\n",
                                recorder, 0700));

  const auto started = std::chrono::steady_clock::now();
  // The time gdb holds the process for the hang sample does not count
  // toward the 30 s, and on a loaded machine that has been a minute.
  const auto hang = ChildProcess::run({helper, dataHome, "hang", recorder.string()}, 240s);
  ASSERT_EQ(hang.outcome, Outcome::exited);
  ASSERT_TRUE(WIFEXITED(hang.waitStatus)) << hang.waitStatus;
  EXPECT_EQ(WEXITSTATUS(hang.waitStatus), 70);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 32s) << "2 s responsive, then 30 s wedged";

  const std::filesystem::path record = odd / "relaunched.txt";
  for (int i = 0; i < 150 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(AtomicFile::read(record), "relaunched with 0 arguments\n");

  const auto next = ChildProcess::run({helper, dataHome, "next-start"}, 30s);
  ASSERT_EQ(next.outcome, Outcome::exited);
  ASSERT_TRUE(WIFEXITED(next.waitStatus));
  ASSERT_EQ(WEXITSTATUS(next.waitStatus), 0) << "no marker";
  const auto found = nlohmann::json::parse(next.output);

  const std::string marker = found["marker"];
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(marker, parts, std::regex(R"(wedged_ms=(\d+)\nat=\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\n)")))
      << marker;
  EXPECT_GE(std::stoi(parts[1]), 30000);
  EXPECT_LT(std::stoi(parts[1]), 31000);

  const std::string tail = found["attachments"]["log_tail.txt"];
  EXPECT_NE(tail.find("Main thread wedged"), std::string::npos) << tail;
  EXPECT_NE(tail.find("self-restarting (checkpoint is current within 5s)"), std::string::npos);

  const std::string status = found["context"]["sample_status"];
  if (const auto refused = test::stackSamplingRefused()) {
    EXPECT_NE(status, "attached") << *refused;
    return;
  }
  // Sampled after 1 s of the block, well within 60 s of the marker.
  ASSERT_EQ(status, "attached") << next.output;
  const std::string stack = found["context"]["main_thread_stack"];
  EXPECT_NE(stack.find("com.apple.main-thread"), std::string::npos) << stack;
  EXPECT_NE(stack.find("wedgeMainThread ("), std::string::npos) << stack;
  EXPECT_EQ(found["attachments"]["main_thread_stack.txt"], stack);
  EXPECT_NE(tail.find("Captured hang sample"), std::string::npos);
}

}  // namespace
}  // namespace halvora
