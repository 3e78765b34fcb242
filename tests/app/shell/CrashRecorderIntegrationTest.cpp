#include "app/shell/CrashRecorder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/report/SentryReporter.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/process/ChildProcess.h"
#include "platform/time/Clock.h"
#include "support/LogWatch.h"
#include "support/RecordingErrorTrackingClient.h"
#include "support/SentryEnvelope.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"
#include "support/TestPaths.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

// Cores allowed as far as the hard limit lets, as a developer's shell may.
class CoresAllowed {
 public:
  CoresAllowed() {
    ::getrlimit(RLIMIT_CORE, &saved_);
    rlimit raised = saved_;
    raised.rlim_cur = raised.rlim_max;
    ::setrlimit(RLIMIT_CORE, &raised);
  }
  ~CoresAllowed() { ::setrlimit(RLIMIT_CORE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(CrashRecorderIntegrationTest, ANullDereferenceLeavesOneRecordTheNextStartSendsAndDeletes) {
  test::TempDir folder;
  ChildProcess::Result result;
  {
    const CoresAllowed cores;
    // Run in the folder, where a core would land.
    result = ChildProcess::run({"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" segv \"$1\"",
                                std::string(HALVORA_TEST_HELPER_DIR) + "/shell_crash", folder.path()},
                               20s);
  }
  ASSERT_EQ(result.outcome, ChildProcess::Result::Outcome::exited);
  ASSERT_TRUE(WIFSIGNALED(result.waitStatus)) << "the signal still ends the process";
  EXPECT_EQ(WTERMSIG(result.waitStatus), SIGSEGV);
  // The tokens and the device key are in its memory: no core of it.
  EXPECT_EQ(result.output, "core limit 0\n");
  EXPECT_FALSE(WCOREDUMP(result.waitStatus));
  const std::filesystem::path record = CrashRecorder::recordFile(folder.path());
  ASSERT_TRUE(std::filesystem::exists(record));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "one record, no core";
  EXPECT_EQ(std::filesystem::directory_iterator(folder.path())->path(), record);

  test::TestHttpServer ingest;
  ingest.setDefaultAnswer({.status = 200, .body = "{}"});
  const std::string dsn = "http://0123456789abcdef0123456789abcdef@" + ingest.url().substr(7) + "/42";
  // As in the program, the sender and its client outlive every send: the
  // request arrives here before the worker thread has left the client.
  auto& http = *new CurlHttpClient;
  auto& sender = *new SentryReporter(dsn, http, Clock::system());
  sender.start();
  CrashRecorder::sendPending(folder.path(), sender);
  EXPECT_FALSE(std::filesystem::exists(record));

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (ingest.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const auto requests = ingest.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/api/42/envelope/");
  const auto envelope = test::SentryEnvelope::parse(requests[0].body);
  const nlohmann::json event = nlohmann::json::parse(envelope.items.at(0).payload);
  EXPECT_EQ(event.at("level"), "fatal");
  EXPECT_EQ(event.at("exception").at("values").at(0).at("type"), "SIGSEGV");
  EXPECT_EQ(event.at("tags").at("kind"), "crash");
  EXPECT_TRUE(event.at("extra").at("frames").get<std::string>().starts_with("0x"));

  CrashRecorder::sendPending(folder.path(), sender);
  std::this_thread::yield();
  EXPECT_EQ(ingest.requests().size(), 1u) << "sent once";
}

TEST(CrashRecorderIntegrationTest, TheRecordFollowsNoLinkPlantedAtItsName) {
  test::TempDir folder;
  const std::filesystem::path elsewhere = folder.path() / "elsewhere.txt";
  std::ofstream(elsewhere) << "theirs";
  std::filesystem::create_symlink(elsewhere, CrashRecorder::recordFile(folder.path()));
  const ChildProcess::Result result =
      ChildProcess::run({std::string(HALVORA_TEST_HELPER_DIR) + "/shell_crash", "segv", folder.path()}, 20s);
  ASSERT_EQ(result.outcome, ChildProcess::Result::Outcome::exited);
  EXPECT_TRUE(WIFSIGNALED(result.waitStatus));
  std::stringstream kept;
  kept << std::ifstream(elsewhere).rdbuf();
  EXPECT_EQ(kept.str(), "theirs");
  EXPECT_TRUE(std::filesystem::is_symlink(CrashRecorder::recordFile(folder.path())));
}

TEST(CrashRecorderIntegrationTest, ARecordThatDoesNotDecodeIsDeletedWithAWarning) {
  test::TempDir folder;
  test::RecordingErrorTrackingClient client;
  for (const std::string& text : {std::string("garbage"), std::string("halvora-crash-record 1\nsignal 99\n"),
                                  std::string("halvora-crash-record 1\nsignal 11\nframe 0x12345678901234567\n"),
                                  std::string("halvora-crash-record 1\nsignal 11x\n")}) {
    std::ofstream(CrashRecorder::recordFile(folder.path())) << text;
    test::LogWatch watch("Crash record");
    CrashRecorder::sendPending(folder.path(), client);
    EXPECT_EQ(watch.entries().size(), 1u) << text;
    EXPECT_FALSE(std::filesystem::exists(CrashRecorder::recordFile(folder.path())));
  }
  EXPECT_TRUE(client.events().empty());
}

}  // namespace
}  // namespace halvora
