#include "AgentEndToEndTest.h"

#include <webp/decode.h>

#include "TestWindow.h"

namespace halvora::e2e {
namespace {

constexpr const char* kNotesName = "Notes for Tests";

// When an input event happened, as far as the test knows: after xdotool was
// started and before it returned. On a loaded machine that span can be long.
struct Sent {
  Wall::time_point earliest;
  Wall::time_point latest;
};

// The fewest and the most of the tracked seconds, counted from `start`, that
// events sent within `spans` can fall in.
std::pair<std::size_t, std::size_t> secondsHolding(std::vector<Sent> spans, Wall::time_point start) {
  const auto second = [&](Wall::time_point at) { return std::chrono::floor<std::chrono::seconds>(at - start).count(); };
  std::ranges::sort(spans, {}, [](const Sent& sent) { return sent.latest; });
  // Fewest: each second is taken as late as the earliest-ending event not
  // yet in one allows. Most: each event takes the earliest second of its
  // span still free.
  std::size_t fewest = 0;
  std::optional<std::int64_t> last;
  std::set<std::int64_t> taken;
  for (const Sent& sent : spans) {
    const std::int64_t from = second(sent.earliest), to = second(sent.latest);
    if (!last || from > *last) {
      ++fewest;
      last = to;
    }
    for (std::int64_t at = from; at <= to; ++at)
      if (taken.insert(at).second) break;
  }
  return {fewest, taken.size()};
}

// Sends `arguments` to xdotool; when it succeeded, notes when it ran.
void sendNoting(const std::string& display, const std::vector<std::string>& arguments, std::vector<Sent>& sent) {
  const Wall::time_point started = Wall::now();
  if (test::xdotool(display, arguments)) sent.push_back({started, Wall::now()});
}

// Play a task, type and click for 20 s in a window of the test's own, pause:
// the stand-in has the chunk, its counts, the front window by the name its
// desktop entry gives, a screenshot and the live channel's play and pause.
TEST_F(AgentEndToEndTest, SignsInTracksATaskAndDeliversWhatItSaw) {
  TestWindow notes(xvfb.display(), 1300, 100, 500, 400);
  ASSERT_NE(notes.id(), 0u);
  const std::filesystem::path entry = home / "data" / "applications" / "org.example.Notes.desktop";
  std::filesystem::create_directories(entry.parent_path());
  ASSERT_TRUE(AtomicFile::write(std::string("[Desktop Entry]\nType=Application\nName=") + kNotesName +
                                    "\nStartupWMClass=" + TestWindow::kClass + "\n",
                                entry));
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  const auto playedAt = std::chrono::steady_clock::now();
  const std::string timeAtPlay = timeShown();

  // 20 s in the test's own window: a key press every 0.5 s and a click every
  // 0.5 s between them, the pointer resting, so every event is one count.
  // When each one happened is noted: on a loaded machine they may slip.
  xdoOk({"windowfocus", "--sync", std::to_string(notes.id())});
  xdoOk({"mousemove", "--sync", "1550", "300"});
  const int seconds = 20, perSecond = 2;
  std::vector<Sent> keys, clicks;
  const auto begun = std::chrono::steady_clock::now();
  for (int step = 0; step < seconds * perSecond; ++step) {
    std::this_thread::sleep_until(begun + step * 500ms);
    sendNoting(xvfb.display(), {"key", "a"}, keys);
    std::this_thread::sleep_until(begun + step * 500ms + 250ms);
    sendNoting(xvfb.display(), {"click", "1"}, clicks);
  }
  ASSERT_EQ(keys.size(), seconds * perSecond);
  ASSERT_EQ(clicks.size(), seconds * perSecond);
  saveScreen(testName() + "-tracking.png");
  EXPECT_NE(timeShown(), timeAtPlay) << "the running time did not move";
  // The first screenshot comes after the 20-s interval and up to a minute's
  // jitter: tracking goes on, without input, until one was taken.
  EXPECT_TRUE(waitFor([&] { return log().find("Screenshot captured and staged") != std::string::npos; }, 120s))
      << log();
  clickAt(*window, kCardPlayPause.first, kCardPlayPause.second);
  const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - playedAt).count();
  std::optional<Wall::time_point> stoppedAt;
  ASSERT_TRUE(waitFor([&] { return (stoppedAt = loggedAt("Tracking stopped")).has_value(); }, 30s)) << log();
  ASSERT_TRUE(deliveredThrough(*stoppedAt)) << log();

  // The chunks of that span, the last delivered on pause: a chunk is also cut
  // at the clock's chunk boundaries, which the span may cross.
  const auto trackedSeconds = [&] { return creditedSeconds(projectChunks()); };
  ASSERT_TRUE(waitFor([&] { return trackedSeconds() >= span - 3; }, 90s))
      << trackedSeconds() << " s of " << span << " s arrived\n"
      << log();
  double keyboard = 0, mouse = 0;
  std::int64_t inTestWindow = 0;
  for (const json& line : projectChunks()) {
    const json& chunk = line["chunk"];
    EXPECT_EQ(line["item"]["status"], "stored") << line;
    EXPECT_EQ(chunk["task_id"], kTaskId);
    EXPECT_EQ(line["chain"], (json{{"hash", true}, {"follows", true}})) << line;
    keyboard += chunk["keyboard_counts"].get<double>();
    mouse += chunk["mouse_counts"].get<double>();
    // The front application by its entry's name; a window's title is sent
    // only for a browser's page.
    for (const json& app : chunk.value("apps", json::array()))
      if (app["appName"] == kNotesName) inTestWindow += app["seconds"].get<std::int64_t>();
  }
  // The counts are seconds with input, counted from the agent's own stamp
  // of the play: one second's worth either way of what the sent events can
  // fill. The second of the pause click counts only when a tick came between
  // the pointer reaching the button and the stop, so the mouse may have one
  // more.
  const std::optional<Wall::time_point> startedAt = loggedAt("Tracking started");
  ASSERT_TRUE(startedAt) << log();
  const auto [fewestKeys, mostKeys] = secondsHolding(keys, *startedAt);
  EXPECT_GE(keyboard, static_cast<double>(fewestKeys) - 1);
  EXPECT_LE(keyboard, static_cast<double>(mostKeys) + 1);
  const auto [fewestClicks, mostClicks] = secondsHolding(clicks, *startedAt);
  EXPECT_GE(mouse, static_cast<double>(fewestClicks) - 1);
  EXPECT_LE(mouse, static_cast<double>(mostClicks) + 2);
  EXPECT_GE(inTestWindow, seconds - 1);

  // A young shot waits out the idle threshold, in case idle time claims it;
  // the footer's sync sends it at once.
  clickAt(*window, kFooterSync.first, kFooterSync.second);
  ASSERT_TRUE(waitFor([&] { return !records("screenshots.jsonl").empty(); }, 60s)) << log();
  // The screenshot: the whole display, at its own size (1920 pixels wide is
  // within the scaling limit), for the project and task tracked.
  for (const json& shot : records("screenshots.jsonl")) {
    EXPECT_EQ(shot["fields"].value("project_id", ""), std::to_string(kProjectId)) << shot;
    EXPECT_EQ(shot["fields"].value("task_id", ""), std::to_string(kTaskId)) << shot;
    ASSERT_EQ(shot["files"].size(), 1u) << shot;
    ASSERT_EQ(shot["files"][0]["content_type"], "image/webp") << shot;
    const std::optional<std::string> bytes = AtomicFile::read(shot["files"][0]["saved"].get<std::string>());
    ASSERT_TRUE(bytes);
    int width = 0, height = 0;
    ASSERT_TRUE(WebPGetInfo(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), &width, &height));
    EXPECT_EQ(width, 1920);
    EXPECT_EQ(height, 1080);
  }
  // The live channel's play then pause.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto names = socketEvents(records("socket.jsonl"));
        return std::find(names.begin(), names.end(), "tracker:pause") != names.end();
      },
      30s));
  const auto names = socketEvents(records("socket.jsonl"));
  const auto play = std::find(names.begin(), names.end(), "tracker:play");
  EXPECT_LT(play - names.begin(), std::find(play, names.end(), "tracker:pause") - names.begin());
}

}  // namespace
}  // namespace halvora::e2e
