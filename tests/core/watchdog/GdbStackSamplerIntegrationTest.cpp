#include "core/watchdog/GdbStackSampler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "StackSamplingProbe.h"
#include "core/watchdog/HangEvidence.h"
#include "support/TestPaths.h"

extern char** environ;

namespace halvora {
namespace {

using namespace std::chrono_literals;

// The helper whose main thread waits in blockedInKnownFunction() until its
// input closes.
class BlockedHelper {
 public:
  BlockedHelper() {
    int input[2];
    int ready[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    const std::string program = std::string(HALVORA_TEST_HELPER_DIR) + "/main_thread_blocked";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(ready[1]);
    input_ = input[1];
    char byte = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'R';
    ::close(ready[0]);
  }
  ~BlockedHelper() {
    if (input_ >= 0) ::close(input_);  // end of input lets it exit
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  BlockedHelper(const BlockedHelper&) = delete;
  BlockedHelper& operator=(const BlockedHelper&) = delete;

  pid_t pid() const { return pid_; }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
};

TEST(GdbStackSamplerIntegrationTest, ExcerptOfARealSampleShowsWhereTheMainThreadWaits) {
  if (const auto refused = test::stackSamplingRefused()) GTEST_SKIP() << *refused;
  BlockedHelper helper;
  ASSERT_TRUE(helper.ready());

  const StackSampler::Result sample = GdbStackSampler(helper.pid()).sample(20s);
  ASSERT_EQ(sample.outcome, StackSampler::Result::Outcome::finished);
  const std::string excerpt = HangEvidence::mainThreadExcerpt(sample.report, 6000);

  const std::string header = "2 Thread_" + std::to_string(helper.pid()) + "   com.apple.main-thread";
  EXPECT_TRUE(excerpt.starts_with(header)) << excerpt;
  // Outermost first: main, then the function it called, one level deeper.
  const std::size_t mainFrame = excerpt.find("\n3 main ");
  const std::size_t blockedFrame = excerpt.find("\n4 blockedInKnownFunction ");
  EXPECT_NE(mainFrame, std::string::npos) << excerpt;
  EXPECT_NE(blockedFrame, std::string::npos) << excerpt;
  EXPECT_EQ(excerpt.find("  [0x"), std::string::npos) << excerpt;
  // The queue's thread is in the sample but not in the main thread's excerpt.
  EXPECT_NE(sample.report.find("SerialQueue::run"), std::string::npos) << sample.report;
  EXPECT_EQ(excerpt.find("SerialQueue"), std::string::npos) << excerpt;
}

// Sampling itself, the process lets in the gdb child by its pid alone (not
// every descendant, not any process) and withdraws the grant once gdb ends.
TEST(GdbStackSamplerIntegrationTest, SelfSampleGrantsTheAttachToTheGdbChildOnlyWhileItRuns) {
  if (const auto refused = test::stackSamplingRefused()) GTEST_SKIP() << *refused;
  std::vector<pid_t> grants;
  std::filesystem::path grantedProgram;
  const GdbStackSampler::SetTracer kernel = GdbStackSampler::kernelSetTracer();
  GdbStackSampler sampler(::getpid(), [&](pid_t tracer) {
    grants.push_back(tracer);
    std::error_code ignored;
    if (tracer > 0) grantedProgram = std::filesystem::read_symlink("/proc/" + std::to_string(tracer) + "/exe", ignored);
    kernel(tracer);
  });

  const StackSampler::Result sample = sampler.sample(20s);

  EXPECT_EQ(sample.outcome, StackSampler::Result::Outcome::finished);
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_GT(grants[0], 0);
  EXPECT_NE(grants[0], ::getpid());
  EXPECT_EQ(grantedProgram, std::filesystem::canonical("/usr/bin/gdb"));
  EXPECT_EQ(grants[1], 0);
  // The grant reached gdb in time: the sample holds this very test.
  EXPECT_NE(sample.report.find("SelfSampleGrantsTheAttach"), std::string::npos) << sample.report;
}

}  // namespace
}  // namespace halvora
