#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/runtime/QtMainExecutor.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/HalvoraApplication.h"
#include "app/shell/WindowManager.h"
#include "platform/fs/UserDefaults.h"
#include "support/FakeShellServices.h"

namespace halvora::test {

// The application of a helper program that quits like the agent: Qt on the
// offscreen platform, the Qt main executor, and the application delegate
// over recording services, with the quit's limits scaled to 600 and 300 ms.
// The calls it saw are in `log`; the quit ends the event loop.
struct HelperShell {
  static int& offscreen(int& argc) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return argc;
  }

  HelperShell(int& argc, char** argv, const std::filesystem::path& folder)
      : application(offscreen(argc), argv), defaults(folder / "user-defaults.json") {
    MainExecutor::install(executor);
  }

  HalvoraApplication application;
  // Never destroyed: work may still be posted to it as the process ends.
  QtMainExecutor* executor = new QtMainExecutor;
  CallLog log;
  FakeShellServices services{log};
  WindowManager windows;
  UserDefaults defaults;
  AppDelegate delegate{{.services = services,
                        .windows = windows,
                        .defaults = defaults,
                        .main = *executor,
                        .background = [](Work work) { work(); },
                        .timings = {.syncLimit = std::chrono::milliseconds(600),
                                    .flushLimit = std::chrono::milliseconds(300)},
                        .exit = [this](int code) {
                          log.add("exit", code);
                          QCoreApplication::exit(code);
                        }}};
};

}  // namespace halvora::test
