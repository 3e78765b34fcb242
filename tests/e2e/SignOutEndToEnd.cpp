#include "AgentEndToEndTest.h"

namespace halvora::e2e {
namespace {

// The footer's log-out button, left of its sync button.
inline constexpr std::pair<int, int> kFooterLogout{kFooterSync.first - 36, kFooterSync.second};

// The takenAt of every shot the agent logged as staged, in order.
std::vector<std::string> stagedTakenAts(const std::string& log) {
  static const std::string marker = "Screenshot captured and staged — id=";
  std::vector<std::string> found;
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const std::size_t takenAt = log.find(" takenAt=", at);
    if (takenAt != std::string::npos) found.push_back(log.substr(takenAt + 9, 19));
  }
  return found;
}

// The agent's parked-screenshot folders and the files in them.
std::size_t parkedFiles(const std::filesystem::path& support) {
  std::size_t files = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(support, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with("parked-screenshots-zelt-")) continue;
    std::error_code inner;
    for (std::filesystem::directory_iterator shot(it->path(), inner), last; !inner && shot != last;
         shot.increment(inner))
      ++files;
  }
  return files;
}

// A sign-out while the server fails: the shots staged during the session
// could not be sent, so they wait for the user on disk and reach the server
// once the same user has signed in again, every one of them and once.
TEST_F(AgentEndToEndTest, ShotsStagedBeforeASignOutDuringAnOutageArriveAfterTheNextSignIn) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  fault({{"mode", "error"}});
  // Two shots, 20 s apart after up to a minute's jitter; the keys keep the
  // user from turning idle, which would skip or purge them.
  ASSERT_TRUE(waitFor(
      [&] {
        test::xdotool(xvfb.display(), {"key", "shift"});
        return stagedTakenAts(log()).size() >= 2;
      },
      150s))
      << log();

  const auto shown = [&] { return xdo({"search", "--onlyvisible", "--pid", std::to_string(agent->pid())}); };
  const std::vector<std::string> before = shown();
  clickAt(*window, kFooterLogout.first, kFooterLogout.second);
  std::optional<std::string> box;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const std::string& id : shown())
          if (std::find(before.begin(), before.end(), id) == before.end()) box = id;
        return box.has_value();
      },
      30s))
      << "no confirmation";
  xdo({"windowfocus", "--sync", *box});
  std::this_thread::sleep_for(1s);  // laid out and drawn
  saveScreen(testName() + "-confirm.png");
  // Cancel has the focus; the other button is the one that logs out.
  xdoOk({"key", "Tab"});
  xdoOk({"key", "space"});
  ASSERT_TRUE(waitFor([&] { return log().find("Cleared pending screenshots (logout)") != std::string::npos; }, 60s))
      << log();
  const std::vector<std::string> staged = stagedTakenAts(log());
  EXPECT_TRUE(records("screenshots.jsonl").empty());
  EXPECT_EQ(parkedFiles(home / "data" / "Halvora"), 2 * staged.size());

  fault({{"mode", "none"}});
  signIn(*window);
  ASSERT_TRUE(waitFor([&] { return records("screenshots.jsonl").size() >= staged.size(); }, 120s)) << log();
  ASSERT_TRUE(quiet());
  std::vector<std::string> sent;
  for (const json& shot : records("screenshots.jsonl")) {
    sent.push_back(shot["fields"].value("screenshots_meta[0][taken_at]", ""));
    EXPECT_EQ(shot["fields"].value("task_id", ""), std::to_string(kTaskId)) << shot;
  }
  EXPECT_EQ(sent, staged);
  EXPECT_EQ(parkedFiles(home / "data" / "Halvora"), 0u);
}

}  // namespace
}  // namespace halvora::e2e
