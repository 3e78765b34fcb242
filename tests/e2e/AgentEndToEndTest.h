// The fixture of the end-to-end scenarios: the agent as a person meets it,
// the real program on a private X server, with a private session bus and an
// unlocked keyring, a private system bus where a fake logind answers, signed in to the stand-in organisation server on loopback
// and driven with xdotool. What the agent did is read from what the stand-in
// recorded. Each scenario has a file of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AgentRun.h"
#include "platform/fs/AtomicFile.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/process/ChildProcess.h"
#include "platform/time/TimeFormat.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/DbusDaemon.h"
#include "support/FakeLogin1Process.h"
#include "support/JsonLinesFile.h"
#include "support/SecretServiceSession.h"
#include "support/StandInProcess.h"
#include "support/TempDir.h"
#include "support/Xdotool.h"
#include "support/XvfbServer.h"
#include "support/TestPaths.h"

namespace halvora::e2e {

using namespace std::chrono_literals;
using nlohmann::json;
using Wall = std::chrono::system_clock;

// Polls `done` every 100 ms until it holds or `limit` has passed; generous
// limits keep a loaded machine from failing the test.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

// Points of the main window (device-independent pixels at scale 1), as the
// views lay it out: the login form's e-mail field, the second project's
// row, the second task row's play button once the panel shows, the tracking
// card's play/pause button and running time, and the footer's sync button.
inline constexpr std::pair<int, int> kEmailField{225, 364};
inline constexpr std::pair<int, int> kSecondProject{132, 314};
inline constexpr std::pair<int, int> kSecondTaskPlay{504, 269};
inline constexpr std::pair<int, int> kCardPlayPause{410, 112};
inline constexpr std::pair<int, int> kFooterSync{389, 669};
inline constexpr int kTimeTop = 80, kTimeBottom = 145, kTimeLeft = 20, kTimeRight = 200;
// The seeded second project and its second task ("Chart the costs").
inline constexpr std::int64_t kProjectId = 2, kTaskId = 22;

// The socket.jsonl records of live-channel events by name, in order.
inline std::vector<std::string> socketEvents(const std::vector<json>& lines) {
  std::vector<std::string> names;
  for (const json& line : lines)
    if (line.contains("event")) names.push_back(line["event"].get<std::string>());
  return names;
}

// The sync card the banner shows over the window's bottom edge, told apart
// by the accent of its icon.
enum class Card { none, paused, inProgress, caughtUp };

inline const char* nameOf(Card card) {
  switch (card) {
    case Card::paused: return "Sync paused";
    case Card::inProgress: return "Sync in progress";
    case Card::caughtUp: return "All caught up";
    case Card::none: break;
  }
  return "no card";
}

inline int distance(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class AgentEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!keyring.missingPrograms().empty()) GTEST_SKIP() << keyring.missingPrograms();
    ASSERT_TRUE(xvfb.running());
    ASSERT_TRUE(keyring.startBus());
    ASSERT_TRUE(keyring.startKeyring());
    systemBus.emplace(systemBusFolder.path(), "system");
    ASSERT_FALSE(systemBus->address().empty());
    login1.emplace(systemBus->address());
    for (const char* name : {"data", "config", "runtime"}) std::filesystem::create_directories(home / name);
    ::chmod((home / "runtime").c_str(), 0700);
    startServer();
  }
  // A failed scenario keeps the screen as it ended, the agent's folder (its
  // log, outbox and checkpoint) with its stderr, and the stand-in's record
  // beside its pictures, since the fixture's folders go with it.
  void TearDown() override {
    if (!HasFailure()) return;
    const std::filesystem::path kept = std::filesystem::path(HALVORA_E2E_PNG_DIR) / (testName() + "-failed");
    const auto everything = std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
    std::error_code ignored;
    std::filesystem::remove_all(kept, ignored);
    std::filesystem::create_directories(kept, ignored);
    if (const QImage last = screen(); !last.isNull()) last.save(QString::fromStdString((kept / "screen.png").string()));
    std::filesystem::copy(home / "data" / "Halvora", kept / "agent", everything, ignored);
    std::filesystem::copy(home / AgentRun::kStderrFile, kept / "agent" / AgentRun::kStderrFile, ignored);
    std::filesystem::copy(record, kept / "standin", everything, ignored);
  }

  // The first start takes free ports; a restart takes the same ones, which
  // the running agent was given.
  void startServer() {
    server.emplace(record, test::StandInProcess::Options{.apiPort = ports.apiPort, .socketPort = ports.socketPort});
    ports = {.apiPort = server->port("origin"), .socketPort = server->port("socket"), .caFile = record / "tls" / "ca.pem"};
  }
  void startAgent() {
    agent.emplace(home.path(), xvfb.display(), keyring.busAddress(), systemBus->address(), ports);
  }

  // xdotool's output lines.
  std::vector<std::string> xdo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + xvfb.display(), "/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildProcess::Result result = ChildProcess::run(argv, 20s);
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void xdoOk(const std::vector<std::string>& arguments) {
    ASSERT_TRUE(test::xdotool(xvfb.display(), arguments)) << arguments.front();
  }
  // The agent's main window, once mapped.
  std::optional<std::string> mainWindow() {
    std::optional<std::string> found;
    waitFor(
        [&] {
          const auto ids = xdo({"search", "--onlyvisible", "--name", "^Halvora$"});
          if (!ids.empty()) found = ids.front();
          return found.has_value();
        },
        60s);
    return found;
  }
  // The window's top-left corner on the screen.
  std::pair<int, int> origin(const std::string& window) {
    int x = 0, y = 0;
    for (const std::string& line : xdo({"getwindowgeometry", "--shell", window})) {
      if (line.starts_with("X=")) x = std::stoi(line.substr(2));
      if (line.starts_with("Y=")) y = std::stoi(line.substr(2));
    }
    return {x, y};
  }
  // A click at a point of `window`.
  void clickAt(const std::string& window, int x, int y) {
    const auto [left, top] = origin(window);
    xdoOk({"mousemove", "--sync", std::to_string(left + x), std::to_string(top + y)});
    xdoOk({"click", "1"});
  }

  // The idle prompt's panel covers the whole screen; no other window of the
  // agent does.
  bool idlePromptShown() {
    for (const std::string& id : xdo({"search", "--onlyvisible", "--pid", std::to_string(agent->pid())})) {
      const std::vector<std::string> geometry = xdo({"getwindowgeometry", "--shell", id});
      const auto has = [&](const char* line) { return std::ranges::find(geometry, line) != geometry.end(); };
      if (has("WIDTH=1920") && has("HEIGHT=1080")) return true;
    }
    return false;
  }

  // The whole display as it is now; null when it cannot be read.
  QImage screen() {
    X11DisplayCapture capture({.displayName = xvfb.display()});
    const auto displays = capture.displays();
    if (displays.empty()) return {};
    const RgbImage image = capture.capture(displays.front());
    return QImage(image.pixels.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888).copy();
  }
  // The pixels of the tracking card's running time.
  std::string timeShown() {
    const QImage region = screen().copy(kTimeLeft, kTimeTop, kTimeRight - kTimeLeft, kTimeBottom - kTimeTop);
    return {reinterpret_cast<const char*>(region.constBits()), static_cast<std::size_t>(region.sizeInBytes())};
  }

  std::vector<json> records(const char* file) { return test::JsonLinesFile::read(record / file); }
  std::vector<json> requests(const std::string& path) {
    std::vector<json> found;
    for (json& line : records("requests.jsonl"))
      if (line.value("path", "") == path) found.push_back(std::move(line));
    return found;
  }
  bool answered(const std::string& path) {
    for (const json& line : requests(path))
      if (line.value("status", 0) == 200) return true;
    return false;
  }
  std::string log() { return AtomicFile::read(home / "data" / "Halvora" / "logs" / "halvora.log").value_or(""); }
  // When the agent logged the first line holding `message`, by the line's
  // own stamp: what the agent did when, however late the test looked.
  std::optional<Wall::time_point> loggedAt(std::string_view message) {
    const std::string text = log();
    const std::size_t found = text.find(message);
    if (found == std::string::npos) return std::nullopt;
    const std::size_t begin = text.rfind('\n', found);
    const std::string stamp = text.substr(begin == std::string::npos ? 0 : begin + 1, 23);
    if (stamp.size() < 23) return std::nullopt;
    return utcStamp(stamp);
  }
  // A "yyyy-MM-dd HH:mm:ss" stamp in UTC, as the agent's log lines and its
  // chunks write them, with or without milliseconds.
  static std::optional<Wall::time_point> utcStamp(const std::string& stamp) {
    if (stamp.size() < 19) return std::nullopt;
    return TimeFormat::parseIso8601(stamp.substr(0, 10) + "T" + stamp.substr(11) + "Z");
  }
  // The chunks of the seeded second project still in the agent's outbox.
  std::vector<json> outboxChunks() {
    const std::string text = AtomicFile::read(home / "data" / "Halvora" / "track-queue.json").value_or("[]");
    const json chunks = json::parse(text, nullptr, false);
    std::vector<json> kept;
    if (chunks.is_array())
      for (const json& chunk : chunks)
        if (chunk.value("project_id", std::int64_t{0}) == kProjectId) kept.push_back(chunk);
    return kept;
  }
  // Waits until the stand-in has stored at least `seconds` of the project
  // and the agent's outbox holds none of it: a delivered chunk leaves the
  // outbox only once stored, so nothing more of it is on its way, a second
  // copy included.
  bool delivered(double seconds, std::chrono::seconds limit = 120s) {
    return waitFor([&] { return creditedSeconds(projectChunks()) >= seconds && outboxChunks().empty(); }, limit);
  }

  // Waits, after a stop the agent logged at `stoppedAt`, until the stand-in
  // has stored the project's chunk that the stop cut and the outbox holds
  // none of the project's chunks: everything of the session has arrived. The
  // session's earlier chunks, cut at the clock's boundaries, may arrive
  // apart from it, so the first chunk seen is not yet all of it.
  bool deliveredThrough(Wall::time_point stoppedAt, std::chrono::seconds limit = 120s) {
    const Wall::time_point second = std::chrono::floor<std::chrono::seconds>(stoppedAt);
    const auto cutAtStop = [&] {
      for (const json& line : projectChunks()) {
        const auto at = utcStamp(line["chunk"].value("ended_at", ""));
        if (at && *at >= second) return true;
      }
      return false;
    };
    return waitFor([&] { return cutAtStop() && outboxChunks().empty(); }, limit);
  }

  void saveScreen(const std::string& name) {
    const QImage picture = screen();
    ASSERT_FALSE(picture.isNull());
    const std::filesystem::path folder = HALVORA_E2E_PNG_DIR;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / name).string())));
  }

  // The pixels of `window` around `point`.
  QImage patchAt(const std::string& window, std::pair<int, int> point) {
    const auto [left, top] = origin(window);
    return screen().copy(left + point.first - 40, top + point.second - 12, 80, 24);
  }
  // Waits until the pixels around `point` differ from `before`, show more
  // than one flat colour and have held still for half a second: what a click
  // there needs has been laid out and drawn, however long that took.
  bool drawnAt(const std::string& window, std::pair<int, int> point, const QImage& before) {
    QImage last;
    int still = 0;
    const bool drawn = waitFor(
        [&] {
          const QImage now = patchAt(window, point);
          still = now == last ? still + 1 : 0;
          last = now;
          bool flat = true;
          for (int y = 0; y < now.height() && flat; ++y)
            for (int x = 0; x < now.width() && flat; ++x) flat = now.pixel(x, y) == now.pixel(0, 0);
          return still >= 5 && !flat && now != before;
        },
        60s);
    if (!drawn) saveScreen(testName() + "-not-drawn.png");
    return drawn;
  }

  // Signs in through the login view as a person would.
  void signIn(const std::string& window) {
    const json& ready = server->ready();
    // The form follows "Signing in…" once the agent has found no stored
    // session; keys typed before it would be lost.
    ASSERT_TRUE(drawnAt(window, kEmailField, QImage())) << "the login form was not drawn";
    beforeSignIn = patchAt(window, kSecondProject);
    xdoOk({"windowfocus", "--sync", window});
    // The e-mail field has the focus; Return moves on to the password.
    xdoOk({"type", "--delay", "40", ready["username"].get<std::string>()});
    xdoOk({"key", "Return"});
    xdoOk({"type", "--delay", "40", ready["password"].get<std::string>()});
    xdoOk({"key", "Return"});
  }

  // Starts the agent and, on its main window (`window`), plays the second
  // project's second task.
  void startAndPlaySecondTask(std::optional<std::string>& window) {
    startAgent();
    window = mainWindow();
    ASSERT_TRUE(window) << log();
    ASSERT_NO_FATAL_FAILURE(signInAndPlaySecondTask(*window));
  }
  // Signs in, opens the second project and its task panel and plays its
  // second task; returns once the live channel has carried the play.
  void signInAndPlaySecondTask(const std::string& window) {
    ASSERT_NO_FATAL_FAILURE(signIn(window));
    ASSERT_TRUE(waitFor([&] { return answered("/api/projects"); }, 60s)) << log();
    ASSERT_TRUE(drawnAt(window, kSecondProject, beforeSignIn)) << "the project list was not drawn";
    saveScreen(testName() + "-signed-in.png");
    // Choosing a project widens the window over 0.22 s to show its task
    // panel, which lays out the rows once the tasks have come.
    const QImage beforePanel = patchAt(window, kSecondTaskPlay);
    clickAt(window, kSecondProject.first, kSecondProject.second);
    ASSERT_TRUE(waitFor([&] { return answered("/api/projects/2/tasks"); }, 60s)) << log();
    ASSERT_TRUE(drawnAt(window, kSecondTaskPlay, beforePanel)) << "the task panel was not drawn";
    saveScreen(testName() + "-task-panel.png");
    clickAt(window, kSecondTaskPlay.first, kSecondTaskPlay.second);
    ASSERT_TRUE(waitFor([&] { return countOf(socketEvents(records("socket.jsonl")), "tracker:play") > 0; }, 30s))
        << log();
  }
  static std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  static std::size_t countOf(const std::vector<std::string>& names, const char* name) {
    return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
  }
  // The stored chunks of the seeded second project, in the order received.
  std::vector<json> projectChunks() {
    std::vector<json> found;
    for (const json& line : records("chunks.jsonl"))
      if (line["chunk"].value("project_id", std::int64_t{0}) == kProjectId) found.push_back(line);
    return found;
  }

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

  // The seconds the stored chunks credit.
  static std::int64_t creditedSeconds(const std::vector<json>& lines) {
    std::int64_t sum = 0;
    for (const json& line : lines) sum += line["chunk"].value("time_in_seconds", std::int64_t{0});
    return sum;
  }

  // After failed uploads chunks may arrive out of the order they were cut
  // (a failed upload sends its chunk to the back of the queue), so the chain
  // is checked by its links: every chunk's own hash is right, none arrived
  // twice, no two follow the same chunk, and each tracking session's chunks
  // have one start, so they form one unbroken chain.
  static void expectOneChainPerSession(const std::vector<json>& lines) {
    std::map<std::string, std::set<std::string>> hashes, previous;
    for (const json& line : lines) {
      const json& chunk = line["chunk"];
      const std::string session = chunk.value("tracking_session_id", "");
      EXPECT_EQ(line["chain"]["hash"], true) << line;
      EXPECT_TRUE(hashes[session].insert(chunk.value("chunk_hash", "")).second) << "arrived twice: " << line;
      EXPECT_TRUE(previous[session].insert(chunk.value("prev_hash", "")).second) << "a fork: " << line;
    }
    for (const auto& [session, links] : previous) {
      const auto starts = std::count_if(links.begin(), links.end(),
                                        [&, &own = hashes[session]](const std::string& link) { return !own.contains(link); });
      EXPECT_EQ(starts, 1) << "session " << session << " falls apart into " << starts << " pieces";
    }
  }

  QImage beforeSignIn;
  test::TempDir recordFolder;
  // What the stand-in received, as JSON lines, and its authority.
  const std::filesystem::path record = recordFolder.path();
  AgentRun::Server ports;
  test::XvfbServer xvfb{1920, 1080};
  test::SecretServiceSession keyring;
  test::TempDir home;
  test::TempDir systemBusFolder;
  std::optional<test::DbusDaemon> systemBus;
  std::optional<test::FakeLogin1Process> login1;
  std::optional<test::StandInProcess> server;
  std::optional<AgentRun> agent;
};

}  // namespace halvora::e2e
