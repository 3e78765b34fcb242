#include "support/TestBrowser.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/process/ChildProcess.h"

namespace halvora::test {

using namespace std::chrono_literals;

std::string TestBrowser::program(Kind kind) {
  return kind == Kind::firefox ? "/usr/bin/firefox-esr" : "/usr/bin/chromium";
}

TestBrowser::TestBrowser(Kind kind, const std::string& url, const std::string& display,
                         const std::string& sessionBus, const std::filesystem::path& home)
    : display_(display) {
  const std::filesystem::path profile = home / (std::string(name(kind)) + "-profile");
  std::filesystem::create_directories(profile);
  std::filesystem::create_directories(home / "runtime");
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  const std::vector<std::string> environment = {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + sessionBus,
                                                "HOME=" + home.string(),
                                                "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                                "GSETTINGS_BACKEND=memory", "PATH=/usr/bin:/bin"};
  std::vector<std::string> argv;
  if (kind == Kind::firefox) {
    // No first-run page, privacy notice, default-browser question or
    // session restore in front of the page.
    std::ofstream(profile / "user.js") << "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                                          "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                                          "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
                                          "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                                          "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                                          "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                                          "user_pref(\"browser.sessionstore.resume_from_crash\", false);\n";
    argv = {program(kind), "--profile", profile.string(), "--no-remote", "--new-instance", url};
  } else {
    // The tests run as root in CI, where Chromium's sandbox refuses to start.
    argv = {program(kind),
            "--no-sandbox",
            "--user-data-dir=" + profile.string(),
            "--no-first-run",
            "--no-default-browser-check",
            "--password-store=basic",
            "--disable-gpu",
            "--force-renderer-accessibility",
            url};
  }
  program_.emplace(std::move(argv), environment);
}

std::optional<unsigned long> TestBrowser::waitForWindow(const std::string& title) const {
  // A browser's first start, profile and all, has taken over 90 s on a
  // loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + 180s;
  while (std::chrono::steady_clock::now() < deadline) {
    const ChildProcess::Result found =
        ChildProcess::run({"/usr/bin/env", "DISPLAY=" + display_, "/usr/bin/xdotool", "search", "--onlyvisible",
                           "--pid", std::to_string(pid()), "--name", "^" + title},
                          10s);
    std::istringstream lines(found.output);
    std::string line;
    if (std::getline(lines, line) && !line.empty()) return std::stoul(line);
    std::this_thread::sleep_for(250ms);
  }
  return std::nullopt;
}

}  // namespace halvora::test
