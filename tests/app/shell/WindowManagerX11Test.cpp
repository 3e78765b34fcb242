// A secret link opened through the desktop's real opener (Qt's, which starts
// xdg-open) on an X server: a stand-in xdg-open that records its arguments
// and stays running shows what every local user could read meanwhile.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/QtTestApplication.h"
#include "app/runtime/QtMainExecutor.h"
#include "app/shell/WindowManager.h"
#include "support/FileTree.h"
#include "support/ForwardingPageDecoder.h"
#include "support/LogWatch.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace halvora::test {
namespace {

std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The command lines of every process now running, as /proc shows them to
// anyone (arguments separated by NUL bytes).
std::vector<std::pair<std::string, std::string>> commandLines() {
  std::vector<std::pair<std::string, std::string>> all;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    all.emplace_back(pid, fileContents(entry.path() / "cmdline"));
  }
  return all;
}

class WindowManagerX11Test : public ::testing::Test {
 protected:
  WindowManagerX11Test() {
    std::filesystem::create_directories(bin);
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    // Records its pid and arguments, then stays until told to stop, so the
    // test looks at /proc while the opener is running. Its sleep and the trap
    // that ends it are in place before the pid is recorded, and it holds none
    // of the test's output streams, which the test's runner waits on.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                    << "exec </dev/null >/dev/null 2>&1\n"
                                    << "trap 'kill $!; exit 0' TERM\n"
                                    << "sleep 300 &\n"
                                    << "printf '%s\\n' \"$$\" \"$@\" > '" << (root / "argv.tmp").string() << "'\n"
                                    << "mv '" << (root / "argv.tmp").string() << "' '" << record.string() << "'\n"
                                    << "wait\n";
    ::chmod((bin / "xdg-open").c_str(), 0700);
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    application = std::make_unique<QApplication>(argc, argv);
    executor = std::make_unique<QtMainExecutor>();
    MainExecutor::install(executor.get());
  }
  ~WindowManagerX11Test() override {
    const std::vector<std::string> lines = linesOf(record);
    if (!lines.empty()) ::kill(std::stoi(lines[0]), SIGTERM);
    MainExecutor::install(nullptr);
  }

  TempDir root;
  const std::filesystem::path bin = root / "bin";
  const std::filesystem::path runtime = root / "runtime";
  const std::filesystem::path record = root / "argv";
  ScopedEnv path{"PATH", bin.string() + ":" + std::getenv("PATH")};
  ScopedEnv runtimeFolder{"XDG_RUNTIME_DIR", runtime.string()};
  // No default browser, so none confined by a sandbox, whatever this
  // machine's user chose.
  ScopedEnv configHome{"XDG_CONFIG_HOME", (root / "config").string()};
  ScopedEnv configDirs{"XDG_CONFIG_DIRS", (root / "config").string()};
  ScopedEnv dataHome{"XDG_DATA_HOME", (root / "data").string()};
  ScopedEnv dataDirs{"XDG_DATA_DIRS", (root / "data").string()};
  XvfbServer xvfb;
  int argc = 1;
  char name[16] = "halvora_x11";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> application;
  std::unique_ptr<QtMainExecutor> executor;
};

TEST_F(WindowManagerX11Test, ASecretLinkIsOnNoCommandLineWhileItOpens) {
  ASSERT_TRUE(xvfb.running());
  const std::string token = "t0k3n" + std::to_string(::getpid()) + "Qx9";
  const std::string address = "https://app.example.com/auth?request=" + token + "&x=1";
  {
    WindowManager windows;
    ASSERT_TRUE(windows.openSecretUrl(address));
    ASSERT_TRUE(processEventsUntil([&] { return std::filesystem::exists(record); }, std::chrono::seconds(30)));
    const std::vector<std::string> arguments = linesOf(record);
    ASSERT_EQ(arguments.size(), 2u) << "the pid and the one address";

    // The opener is running with its arguments now: none holds the token.
    bool openerSeen = false;
    for (const auto& [pid, line] : commandLines()) {
      EXPECT_EQ(line.find(token), std::string::npos) << "process " << pid;
      if (pid == arguments[0]) openerSeen = line.find("xdg-open") != std::string::npos;
    }
    EXPECT_TRUE(openerSeen) << "the scan saw the opener while it ran";

    // It was handed a private page that forwards to exactly the address.
    const QUrl url(QString::fromStdString(arguments[1]));
    ASSERT_TRUE(url.isLocalFile()) << arguments[1];
    const std::filesystem::path page = url.toLocalFile().toStdString();
    EXPECT_EQ(page.parent_path().parent_path(), runtime);
    EXPECT_EQ(modeOf(page.parent_path()), 0700u);
    EXPECT_EQ(modeOf(page), 0600u);
    const ForwardingPageTargets targets = decodeForwardingPage(fileContents(page));
    EXPECT_EQ(targets.refresh, address);
    EXPECT_EQ(targets.script, address);
  }
  // The manager goes at quit and takes the page with it.
  EXPECT_EQ(treeListing(runtime), std::vector<std::string>{"com.halvora.app.links"});
}

TEST_F(WindowManagerX11Test, ALinkAtThePagesFolderNameOpensNothingAndIsLogged) {
  const std::filesystem::path elsewhere = root / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  std::ofstream(elsewhere / "notes.txt") << "the user's";
  std::filesystem::create_directory_symlink(elsewhere, runtime / "com.halvora.app.links");
  LogWatch log("openSecretUrl");
  {
    WindowManager windows;
    // Handed on at once; the failure comes back to the main thread.
    EXPECT_TRUE(windows.openSecretUrl("https://app.example.com/auth?request=x"));
    EXPECT_TRUE(processEventsUntil([&] { return !log.entries().empty(); }, std::chrono::seconds(30)));
  }
  const std::vector<std::string> entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].starts_with("WARN openSecretUrl: nothing opened (cannot write its page: ")) << entries[0];
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(treeListing(elsewhere), std::vector<std::string>{"notes.txt"});
}

}  // namespace
}  // namespace halvora::test
