// The agent as a program on a private X server: its window, its log, one
// copy per user and per support folder, what a copy that does not run
// leaves of the running copy's folder, the locks at quit, and a start
// without its resource bundle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/fs/AtomicFile.h"
#include "platform/process/ChildProcess.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"
#include "support/TestPaths.h"
#include "support/WaitFor.h"

extern char** environ;

namespace halvora {

// Asks a window to close as a window manager would (defined at the end,
// after Xlib's macros can no longer reach the other headers).
void sendDeleteWindow(const std::string& display, unsigned long window);

namespace {

using namespace std::chrono_literals;

// One run of the agent with its own per-user folders on `display`; the
// runtime folder is the one named below `home`, and its standard error goes
// to `errors` when one is named.
class Agent {
 public:
  Agent(const std::filesystem::path& executable, const std::filesystem::path& home, const std::string& display,
        const std::string& runtime = "runtime", const std::filesystem::path& errors = {}) {
    std::vector<std::string> env = {"DISPLAY=" + display,
                                    "HOME=" + home.string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_RUNTIME_DIR=" + (home / runtime).string(),
                                    "QT_QPA_PLATFORM=xcb",
                                    "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = executable.string();
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!errors.empty())
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Agent() { kill(SIGKILL); }

  pid_t pid() const { return pid_; }
  // The exit status once it has ended within `limit` (looked at at least
  // once).
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
      if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
  }
  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class HalvoraAppX11Test : public ::testing::Test {
 protected:
  HalvoraAppX11Test() {
    for (const char* name : {"data", "config", "runtime"}) std::filesystem::create_directories(home / name);
    ::chmod((home / "runtime").c_str(), 0700);
  }

  // The ids of mapped windows titled exactly "Halvora".
  std::vector<std::string> visibleMainWindows() {
    const ChildProcess::Result result = ChildProcess::run(
        {"/usr/bin/env", "DISPLAY=" + xvfb.display(), "/usr/bin/xdotool", "search", "--onlyvisible", "--name",
         "^Halvora$"},
        5s);
    std::vector<std::string> ids;
    std::istringstream lines(result.output);
    for (std::string id; std::getline(lines, id);) ids.push_back(id);
    return ids;
  }
  bool waitForVisibleCount(std::size_t count, std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (visibleMainWindows().size() == count) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::string log() { return AtomicFile::read(home / "data" / "Halvora" / "logs" / "halvora.log").value_or(""); }
  bool waitForLog(const std::string& text, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::size_t occurrences(const std::string& text) {
    const std::string all = log();
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }
  // Asks the window to close as a window manager would.
  void closeWindow(const std::string& id) { sendDeleteWindow(xvfb.display(), std::stoul(id)); }
  void saveScreenshot(const std::string& name) {
    X11DisplayCapture capture({.displayName = xvfb.display()});
    const auto displays = capture.displays();
    ASSERT_FALSE(displays.empty());
    const RgbImage image = capture.capture(displays.front());
    const QImage picture(image.pixels.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888);
    const std::filesystem::path folder = std::filesystem::path(HALVORA_UI_PNG_DIR) / "HalvoraAppX11Test";
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(picture.save(QString::fromStdString((folder / name).string())));
  }

  test::XvfbServer xvfb{800, 700};
  test::TempDir home;
};

TEST_F(HalvoraAppX11Test, StartsMapsItsWindowAndLogsItsStart) {
  ASSERT_TRUE(xvfb.running());
  Agent agent(HALVORA_EXECUTABLE, home.path(), xvfb.display());
  ASSERT_GT(agent.pid(), 0);
  ASSERT_TRUE(waitForVisibleCount(1));
  ASSERT_TRUE(waitForLog("File descriptor limit"));
  EXPECT_NE(log().find("Halvora launched - v2.0.8, env production"), std::string::npos) << log();
  EXPECT_NE(log().find("Inter Display: 5/5 weights registered"), std::string::npos) << log();
  EXPECT_NE(log().find("File descriptor limit "), std::string::npos);
  EXPECT_NE(log().find(" → "), std::string::npos);
  EXPECT_EQ(occurrences("unable to find bundle"), 0u);
  // The application's icon, from the bundle, on its window: its width and
  // height lead the property.
  const std::string icon = ChildProcess::run({"/usr/bin/env", "DISPLAY=" + xvfb.display(), "/usr/bin/xprop", "-len",
                                              "32", "-f", "_NET_WM_ICON", "32c", "-id", visibleMainWindows().front(),
                                              "_NET_WM_ICON"},
                                             5s)
                               .output;
  EXPECT_NE(icon.find("= 256, 256, "), std::string::npos) << icon;
  std::this_thread::sleep_for(300ms);  // let the window paint
  saveScreenshot("main-window.png");
}

// Qt ends the process when its X server goes away; the agent's threads
// still run then, and the end must be a plain exit with status 1 and a log
// line, never a crash in the static destructors.
TEST_F(HalvoraAppX11Test, TheXServerGoingAwayEndsTheAgentWithStatusOneAndALogLine) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    test::XvfbServer server{800, 700};
    ASSERT_TRUE(server.running());
    Agent agent(HALVORA_EXECUTABLE, home.path(), server.display());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (occurrences("Halvora launched") <= static_cast<std::size_t>(run) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(occurrences("Halvora launched"), static_cast<std::size_t>(run + 1));
    std::this_thread::sleep_for(300ms);  // past the first paint
    server.stop();
    const std::optional<int> status = agent.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    EXPECT_EQ(occurrences("Ending with status 1 outside the agent's own quit"), static_cast<std::size_t>(run + 1));
  }
}

TEST_F(HalvoraAppX11Test, ASecondCopyHandsOverAndLeavesWithoutAWindow) {
  Agent first(HALVORA_EXECUTABLE, home.path(), xvfb.display());
  ASSERT_TRUE(waitForVisibleCount(1));
  ASSERT_TRUE(waitForLog("Halvora launched"));

  // Closing the main window leaves the agent running in the tray.
  closeWindow(visibleMainWindows().front());
  ASSERT_TRUE(waitForVisibleCount(0));

  Agent second(HALVORA_EXECUTABLE, home.path(), xvfb.display());
  const std::optional<int> status = second.wait(30s);
  ASSERT_TRUE(status.has_value()) << "the second copy did not leave";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(waitForLog("Another Halvora instance already running (pid " + std::to_string(first.pid()) +
                         ") — focusing it and exiting."));
  // The first copy shows its main window again; the second made none.
  EXPECT_TRUE(waitForVisibleCount(1));
  EXPECT_EQ(occurrences("Halvora launched"), 1u);

  // A copy killed outright leaves its socket behind; the next start runs.
  first.kill(SIGKILL);
  ASSERT_TRUE(waitForVisibleCount(0));
  Agent next(HALVORA_EXECUTABLE, home.path(), xvfb.display());
  EXPECT_TRUE(waitForVisibleCount(1));
  EXPECT_FALSE(next.wait(200ms).has_value()) << "still running";
  EXPECT_EQ(occurrences("Halvora launched"), 2u);
}

// Two logins of one user: one support folder, a runtime folder each, so the
// copies do not meet at the single-instance guard. Of two started at once
// one keeps running and the other ends with status 1 and one line naming
// the folder; the holder killed outright, the folder is free again.
TEST_F(HalvoraAppX11Test, OfTwoCopiesOnOneSupportFolderOneRunsAndTheOtherSaysWhyInOneLine) {
  for (const char* name : {"runtime-a", "runtime-b"}) {
    std::filesystem::create_directories(home / name);
    ::chmod((home / name).c_str(), 0700);
  }
  const std::string folder = (home / "data" / "Halvora").string();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::array<std::unique_ptr<Agent>, 2> agents;
    agents[0] = std::make_unique<Agent>(HALVORA_EXECUTABLE, home.path(), xvfb.display(), "runtime-a", home / "a.err");
    agents[1] = std::make_unique<Agent>(HALVORA_EXECUTABLE, home.path(), xvfb.display(), "runtime-b", home / "b.err");
    ASSERT_GT(agents[0]->pid(), 0);
    ASSERT_GT(agents[1]->pid(), 0);

    std::optional<int> status;
    std::size_t ended = 0;
    ASSERT_TRUE(test::waitFor([&] {
      for (ended = 0; ended < agents.size(); ++ended)
        if ((status = agents[ended]->wait(0ms))) return true;
      return false;
    })) << "neither copy ended";
    Agent& running = *agents[1 - ended];
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status;
    const std::string line = AtomicFile::read(home / (ended == 0 ? "a.err" : "b.err")).value_or("");
    const std::string tail = " is using the support folder " + folder + "\n";
    // The holder writes its pid just after taking the lock: a start in
    // between names no pid.
    EXPECT_TRUE(line == "halvora: another copy of the agent (pid " + std::to_string(running.pid()) + ")" + tail ||
                line == "halvora: another copy of the agent" + tail)
        << line;

    ASSERT_TRUE(test::waitFor([&] { return occurrences("File descriptor limit") == static_cast<std::size_t>(round); }));
    EXPECT_TRUE(waitForVisibleCount(1));
    EXPECT_FALSE(running.wait(0ms).has_value()) << "the holder keeps running";
    EXPECT_EQ(occurrences("Halvora launched"), static_cast<std::size_t>(round));
    EXPECT_EQ(occurrences("Another Halvora instance"), 0u);
    running.kill(SIGKILL);
  }

  Agent next(HALVORA_EXECUTABLE, home.path(), xvfb.display(), "runtime-a");
  ASSERT_TRUE(waitForVisibleCount(1));
  EXPECT_FALSE(next.wait(0ms).has_value()) << "still running";
  EXPECT_EQ(occurrences("Halvora launched"), 3u);
}

// Every entry below `folder` but `except`: its type, mode, size, inode and
// modification time, so a removal, a rename, a rewrite or a mode change
// shows.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder, const std::filesystem::path& except) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path() == except) continue;
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    entries[entry.path().string()] =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_ino) + " " +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return entries;
}

// A copy that hands over to the running one, and a copy the running one's
// support folder lock refuses, change nothing in that folder but the one
// log line: the running copy's in-flight temporary files stay, no folder's
// mode changes, and a log past its rotation size is not rotated under it.
// The running copy is stopped meanwhile, so every change would be theirs.
TEST_F(HalvoraAppX11Test, ACopyThatHandsOverOrIsRefusedChangesNothingInTheRunningCopysFolder) {
  for (const char* name : {"runtime-a", "runtime-b"}) {
    std::filesystem::create_directories(home / name);
    ::chmod((home / name).c_str(), 0700);
  }
  Agent running(HALVORA_EXECUTABLE, home.path(), xvfb.display(), "runtime-a");
  ASSERT_TRUE(waitForLog("File descriptor limit"));
  const std::filesystem::path support = home / "data" / "Halvora";
  const std::filesystem::path logFile = support / "logs" / "halvora.log";
  ::kill(running.pid(), SIGSTOP);
  // Writes the running copy has in flight, in a folder an older version
  // made 0755, and a log at its rotation size.
  std::filesystem::create_directories(support / "pending-screenshots-zelt");
  for (const std::filesystem::path& file : {support / ".track-queue.json.tmp-0A1B2C3D",
                                            support / "pending-screenshots-zelt" / ".1768471100000-DDDDDDDD.webp.tmp-1A2B3C4D"})
    std::ofstream(file) << "x";
  ::chmod((support / "pending-screenshots-zelt").c_str(), 0755);
  const std::string logBefore = log() + std::string(2 * 1024 * 1024, '.') + "\n";
  ASSERT_TRUE(AtomicFile::write(logBefore, logFile));
  const auto before = snapshot(home / "data", logFile);

  Agent handingOver(HALVORA_EXECUTABLE, home.path(), xvfb.display(), "runtime-a");
  const std::optional<int> handedOver = handingOver.wait(30s);
  Agent refused(HALVORA_EXECUTABLE, home.path(), xvfb.display(), "runtime-b", home / "refused.err");
  const std::optional<int> wasRefused = refused.wait(30s);

  EXPECT_EQ(snapshot(home / "data", logFile), before);
  const std::string logAfter = log();
  EXPECT_TRUE(logAfter.starts_with(logBefore)) << "the log was rotated or rewritten";
  const std::string added = logAfter.substr(std::min(logBefore.size(), logAfter.size()));
  EXPECT_NE(added.find("Another Halvora instance already running (pid " + std::to_string(running.pid()) + ")"),
            std::string::npos)
      << added;
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
  ::kill(running.pid(), SIGCONT);
  ASSERT_TRUE(handedOver.has_value());
  EXPECT_TRUE(WIFEXITED(*handedOver) && WEXITSTATUS(*handedOver) == 0) << *handedOver;
  ASSERT_TRUE(wasRefused.has_value());
  EXPECT_TRUE(WIFEXITED(*wasRefused) && WEXITSTATUS(*wasRefused) == 1) << *wasRefused;
}

// Which of `files` an flock is on now, read from one look at /proc/locks.
std::vector<bool> flocked(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> ids;
  for (const std::filesystem::path& file : files) {
    struct stat info {};
    char id[64] = "none";
    if (::stat(file.c_str(), &info) == 0)
      std::snprintf(id, sizeof(id), "%02x:%02x:%lu ", major(info.st_dev), minor(info.st_dev),
                    static_cast<unsigned long>(info.st_ino));
    ids.emplace_back(id);
  }
  std::ifstream in("/proc/locks");
  std::stringstream locks;
  locks << in.rdbuf();
  std::vector<bool> held(files.size(), false);
  for (std::string line; std::getline(locks, line);) {
    if (line.find("FLOCK") == std::string::npos || line.find("->") != std::string::npos) continue;
    for (std::size_t i = 0; i < ids.size(); ++i) held[i] = held[i] || line.find(ids[i]) != std::string::npos;
  }
  return held;
}

// Whether `pid` still has its memory, so may still run its own code: an
// ending process loses it before the kernel closes its files one by one.
bool hasMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return true;
  return false;
}

// A quit lets go of the single-instance lock and the support folder's lock
// together, as the process ends: never the guard while the agent still
// runs, which let a start meanwhile pass the guard and be refused by the
// folder. The next start runs.
TEST_F(HalvoraAppX11Test, AtQuitBothLocksGoTogether) {
  Agent agent(HALVORA_EXECUTABLE, home.path(), xvfb.display());
  ASSERT_TRUE(waitForLog("File descriptor limit"));
  const std::vector<std::filesystem::path> locks = {home / "runtime" / "com.halvora.app.lock",
                                                    home / "data" / "Halvora" / "agent.lock"};
  ASSERT_EQ(flocked(locks), (std::vector<bool>{true, true}));

  const pid_t pid = agent.pid();
  ::kill(pid, SIGTERM);
  int samples = 0;
  int apart = 0;
  std::optional<int> status;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!(status = agent.wait(0ms)) && std::chrono::steady_clock::now() < deadline) {
    const std::vector<bool> held = flocked(locks);
    if (held[0] != held[1] && hasMemory(pid)) ++apart;
    ++samples;
  }
  RecordProperty("samples", samples);
  ASSERT_TRUE(status.has_value()) << "the agent did not quit";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_EQ(apart, 0) << "of " << samples << " samples";
  EXPECT_EQ(flocked(locks), (std::vector<bool>{false, false}));

  // The quit left its socket file behind; the next start replaces it.
  Agent next(HALVORA_EXECUTABLE, home.path(), xvfb.display());
  EXPECT_TRUE(waitForVisibleCount(1));
  EXPECT_FALSE(next.wait(0ms).has_value()) << "still running";
  EXPECT_EQ(occurrences("Halvora launched"), 2u);
}

TEST_F(HalvoraAppX11Test, WithoutItsBundleItStartsWithOneWarning) {
  const std::filesystem::path bare = home / "bare" / "bin" / "halvora";
  std::filesystem::create_directories(bare.parent_path());
  std::filesystem::copy_file(HALVORA_EXECUTABLE, bare);
  Agent agent(bare, home.path(), xvfb.display());
  ASSERT_TRUE(waitForVisibleCount(1));
  ASSERT_TRUE(waitForLog("Halvora launched"));
  EXPECT_EQ(occurrences("unable to find bundle named Halvora_HalvoraApp"), 1u) << log();
  EXPECT_EQ(occurrences("5/5 weights registered"), 0u) << "system fonts";
}

}  // namespace
}  // namespace halvora

#include <X11/Xlib.h>

void halvora::sendDeleteWindow(const std::string& name, unsigned long window) {
  Display* display = XOpenDisplay(name.c_str());
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
}
