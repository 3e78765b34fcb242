#include "AgentEndToEndTest.h"

#include <set>

#include "platform/http/CurlHttpClient.h"

namespace halvora::e2e {
namespace {

// The sync card the banner shows over the window's bottom edge, told apart
// by the accent of its icon.
enum class Card { none, paused, inProgress, caughtUp };

const char* nameOf(Card card) {
  switch (card) {
    case Card::paused: return "Sync paused";
    case Card::inProgress: return "Sync in progress";
    case Card::caughtUp: return "All caught up";
    case Card::none: break;
  }
  return "no card";
}

int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class BadServerEndToEndTest : public AgentEndToEndTest {
 protected:
  // Tells the stand-in how to misbehave.
  void fault(const json& order) {
    CurlHttpClient http;
    const HttpResponse answer = http.send({.method = "POST",
                                           .url = server->ready()["origin"].get<std::string>() + "/control/fault",
                                           .headers = {{"Content-Type", "application/json"}},
                                           .body = order.dump(),
                                           .extraCaFile = (record / "tls" / "ca.pem").string()});
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // The card over the bottom of `window`: the icon column of a card 380 px
  // wide, centred, its bottom 16 px above the window's edge.
  Card card(const QImage& screen, const std::string& window) {
    const auto [left, top] = origin(window);
    int width = 0, height = 0;
    for (const std::string& line : xdo({"getwindowgeometry", "--shell", window})) {
      if (line.starts_with("WIDTH=")) width = std::stoi(line.substr(6));
      if (line.starts_with("HEIGHT=")) height = std::stoi(line.substr(7));
    }
    const std::pair<Card, QColor> accents[] = {{Card::paused, QColor(245, 158, 11)},
                                               {Card::inProgress, QColor(255, 106, 0)},
                                               {Card::caughtUp, QColor(34, 197, 94)}};
    Card best = Card::none;
    int bestCount = 15;  // a few stray pixels are no card
    for (const auto& [kind, accent] : accents) {
      int count = 0;
      for (int y = top + height - 150; y < top + height - 16; ++y)
        for (int x = left + width / 2 - 170; x < left + width / 2 - 130; ++x)
          if (distance(screen.pixelColor(x, y), accent) < 40) ++count;
      if (count > bestCount) {
        best = kind;
        bestCount = count;
      }
    }
    return best;
  }
  QImage screen() {
    X11DisplayCapture capture({.displayName = xvfb.display()});
    const RgbImage image = capture.capture(capture.displays().front());
    return QImage(image.pixels.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888).copy();
  }
  // Waits until `window` shows `wanted`, saving the screen as `png` then.
  bool shows(const std::string& window, Card wanted, const std::string& png, std::chrono::seconds limit) {
    Card seen = Card::none;
    const bool found = waitFor(
        [&] {
          seen = card(screen(), window);
          return seen == wanted;
        },
        limit);
    saveScreen(png);
    if (!found) ADD_FAILURE() << "wanted " << nameOf(wanted) << ", saw " << nameOf(seen);
    return found;
  }
  // Waits until the stand-in has heard nothing for 3 s: whatever the footer's
  // sync started (its passes, a token renewal, the lists' reload) is over.
  bool quiet() {
    std::size_t heard = records("requests.jsonl").size();
    auto since = std::chrono::steady_clock::now();
    return waitFor(
        [&] {
          const auto now = std::chrono::steady_clock::now();
          if (const std::size_t count = records("requests.jsonl").size(); count != heard) {
            heard = count;
            since = now;
          }
          return now - since >= 3s;
        },
        90s);
  }
};

// Garbage, 500s and refused proofs in turn while a task is tracked: each
// delivery attempt shows "Sync paused" and stores nothing. A slow server then
// shows the retry in progress, and once it answers well every tracked second
// has arrived once, in one unbroken chain.
TEST_F(BadServerEndToEndTest, ShowsEachFaultLosesNothingAndRecovers) {
  std::optional<std::string> window;
  ASSERT_NO_FATAL_FAILURE(startAndPlaySecondTask(window));
  const auto playedAt = std::chrono::system_clock::now();

  for (const char* mode : {"error", "garbage", "refuse_proofs"}) {
    SCOPED_TRACE(mode);
    ASSERT_NO_FATAL_FAILURE(fault({{"mode", mode}}));
    std::this_thread::sleep_for(2s);  // a little tracked time for the chunk
    const std::size_t stored = projectChunks().size();
    clickAt(*window, kFooterSync.first, kFooterSync.second);
    shows(*window, Card::paused, testName() + "-" + mode + ".png", 20s);
    EXPECT_TRUE(quiet());
    EXPECT_EQ(projectChunks().size(), stored) << "nothing is stored while the server misbehaves";
  }
  bool faultedUpload = false;
  for (const json& line : requests("/api/tracks/batch")) faultedUpload |= line.contains("fault");
  EXPECT_TRUE(faultedUpload) << "the chunks met the faults";

  // Slow answers for a while: the retry of the backlog shows its progress,
  // then, once answered, that all is caught up.
  ASSERT_NO_FATAL_FAILURE(fault({{"mode", "slow"}, {"delay_ms", 3000}, {"seconds", 20}}));
  clickAt(*window, kFooterSync.first, kFooterSync.second);
  shows(*window, Card::inProgress, testName() + "-slow.png", 20s);
  shows(*window, Card::caughtUp, testName() + "-caught-up.png", 90s);

  clickAt(*window, kCardPlayPause.first, kCardPlayPause.second);
  const auto pausedAt = std::chrono::system_clock::now();
  ASSERT_TRUE(waitFor([&] { return log().find("Tracking stopped") != std::string::npos; }, 30s)) << log();
  clickAt(*window, kFooterSync.first, kFooterSync.second);
  const double tracked = std::chrono::duration<double>(pausedAt - playedAt).count();
  std::int64_t credited = 0;
  ASSERT_TRUE(waitFor(
      [&] {
        credited = 0;
        for (const json& line : projectChunks()) credited += line["chunk"]["time_in_seconds"].get<std::int64_t>();
        return credited >= tracked - 2;
      },
      60s))
      << credited << " of " << tracked << " s\n"
      << log();
  std::this_thread::sleep_for(5s);  // room for a second copy, were one sent

  const std::vector<json> chunks = projectChunks();
  std::set<std::string> starts;
  credited = 0;
  for (const json& line : chunks) {
    EXPECT_EQ(line["item"]["status"], "stored") << line;
    EXPECT_EQ(line["chain"], (json{{"hash", true}, {"follows", true}})) << line;
    EXPECT_TRUE(starts.insert(line["chunk"]["started_at"].dump()).second) << "sent twice: " << line;
    credited += line["chunk"]["time_in_seconds"].get<std::int64_t>();
  }
  EXPECT_NEAR(static_cast<double>(credited), tracked, 2) << chunks.size() << " chunks";
}

}  // namespace
}  // namespace halvora::e2e
