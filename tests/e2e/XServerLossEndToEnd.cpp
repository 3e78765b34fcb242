#include <sys/wait.h>

#include <fstream>

#include "AgentEndToEndTest.h"
#include "core/store/TrackingCheckpoint.h"

namespace halvora::e2e {
namespace {

// The stand-in's seeded idle threshold, lowered so the prompt comes soon
// after the last click: the organisation's settings live in its state file,
// read when it starts.
void lowerIdleThreshold(const std::filesystem::path& stateFile, int seconds) {
  std::ifstream in(stateFile);
  json state = json::parse(in);
  in.close();
  state["settings"]["user"]["idle_time"] = seconds;
  std::ofstream(stateFile) << state.dump();
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// The X server goes away under a signed-in agent whose idle prompt is up:
// Qt ends the process from the main thread while the tracker, the uploads
// and the live channel still run. The end is an orderly one: status 1, one
// log line that says why, and no store file cut short.
TEST_F(AgentEndToEndTest, TheXServerGoingAwayUnderTheIdlePromptEndsWithStatusOneAndWholeFiles) {
  server.reset();
  lowerIdleThreshold(record / "state.json", 6);
  startServer();
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  ASSERT_TRUE(waitFor([&] { return log().find("[idle] triggered") != std::string::npos; }, 60s)) << log();
  ASSERT_TRUE(waitFor([&] { return idlePromptShown(); }, 20s));

  xvfb.stop();
  const std::optional<int> status = agent->wait(60s);
  ASSERT_TRUE(status.has_value()) << "still running after its X server went away";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
  const std::string written = log();
  EXPECT_EQ(occurrences(written, "Ending with status 1 outside the agent's own quit"), 1u) << written;
  // No write was cut short: each store file reads whole, the checkpoint (if
  // the tracker left one) as the next start would read it.
  const std::filesystem::path support = home / "data" / "Halvora";
  std::size_t stores = 0;
  for (const auto& entry : std::filesystem::directory_iterator(support)) {
    if (entry.path().extension() != ".json") continue;
    ++stores;
    const std::optional<std::string> text = AtomicFile::read(entry.path());
    EXPECT_TRUE(text && json::accept(*text)) << entry.path().filename() << " is torn";
  }
  EXPECT_GT(stores, 0u);
  if (std::filesystem::exists(support / TrackingCheckpoint::kFileName)) {
    EXPECT_TRUE(TrackingCheckpoint::readFull(support, Clock::system()).has_value());
  }
}

}  // namespace
}  // namespace halvora::e2e
