#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QImage>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "platform/process/ChildProcess.h"
#include "platform/x11/X11DisplayCapture.h"
#include "support/HelperProcess.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"
#include "support/TestPaths.h"

extern char** environ;

namespace halvora::test {

// A private X desktop for the tray and the mini timer: Xvfb, trayer as the
// tray host (a dark panel at the top right), and the tray_shell helper with
// its reports. Programs run with $DISPLAY pointing at it.
class TrayShellDesktop {
 public:
  static constexpr int width = 1280;
  static constexpr int height = 800;

  // The helper keeps its log and settings under this desktop's own folder.
  TrayShellDesktop() {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  }
  ~TrayShellDesktop() {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts a program that keeps running until the test ends.
  void spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ), 0) << argv[0];
    children_.push_back(pid);
  }
  void startTrayer() {
    spawn({"trayer", "--edge",       "top",      "--align",  "right", "--widthtype",   "pixel", "--width",
           "160",    "--heighttype", "pixel",    "--height", "26",    "--transparent", "true",  "--alpha",
           "0",      "--tint",       "0x2b2b2b", "--expand", "false", "--SetDockType", "false"});
    // Until its window exists, a tray icon has nowhere to go.
    ASSERT_TRUE(waitFor([] {
      return run({"xdotool", "search", "--class", "trayer"}).find_first_of("0123456789") != std::string::npos;
    }));
  }
  void startShell() {
    const pid_t pid = startReadyHelper("tray_shell", {reportFile.string()});
    ASSERT_GT(pid, 0);
    children_.push_back(pid);
  }

  // The helper's last report line starting with `word`, split at blanks.
  std::optional<QStringList> report(const QString& word) {
    const QString all = QString::fromStdString(AtomicFile::read(reportFile).value_or(""));
    std::optional<QStringList> found;
    for (const QString& line : all.split('\n', Qt::SkipEmptyParts)) {
      const QStringList parts = line.split(' ');
      if (parts.front() == word) found = parts;
    }
    return found;
  }
  std::optional<QStringList> waitForReport(const QString& word) {
    std::optional<QStringList> found;
    waitFor([&] { return (found = report(word)).has_value(); });
    return found;
  }
  // The icon's geometry once the tray has moved it into trayer's panel at
  // the top right; the last one reported if it never gets there.
  std::optional<QStringList> waitForIconInTheTray() {
    std::optional<QStringList> found;
    waitFor([&] {
      found = report("icon");
      return found && (*found)[1].toInt() > width - 160 && (*found)[2].toInt() < 26;
    });
    return found;
  }

  // Runs a program on this desktop and returns its standard output.
  static std::string run(std::vector<std::string> argv) {
    argv.insert(argv.begin(), "/usr/bin/env");
    return ChildProcess::run(argv, std::chrono::seconds(5)).output;
  }
  static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string log() { return AtomicFile::read(folder / "data" / "Halvora" / "logs" / "halvora.log").value_or(""); }

  QImage screenshot(const std::string& name) {
    X11DisplayCapture capture({.displayName = xvfb.display()});
    const auto displays = capture.displays();
    if (displays.empty()) return {};
    const RgbImage image = capture.capture(displays.front());
    const QImage picture =
        QImage(image.pixels.data(), image.width, image.height, image.width * 3, QImage::Format_RGB888).copy();
    const std::filesystem::path folder = std::filesystem::path(HALVORA_UI_PNG_DIR) /
                                         testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    std::filesystem::create_directories(folder);
    picture.save(QString::fromStdString((folder / name).string()));
    return picture;
  }

  XvfbServer xvfb{width, height};
  TempDir folder;
  std::filesystem::path reportFile = folder / "report.txt";

 private:
  std::vector<pid_t> children_;
};

}  // namespace halvora::test
