// Child program of the quit test: the application delegate over recording
// services whose logout upload never answers and whose keychain flush
// hangs, with the limits scaled to 600 ms and 300 ms. It writes one byte
// when its event loop runs, and the calls it saw to the file named by its
// argument when the loop has ended.
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "app/shell/AppDelegate.h"
#include "app/runtime/QtMainExecutor.h"
#include "app/shell/HalvoraApplication.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/WindowManager.h"
#include "platform/fs/UserDefaults.h"
#include "support/Deferred.h"
#include "support/FakeShellServices.h"

using namespace halvora;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  HalvoraApplication application(argc, argv);
  static QtMainExecutor* executor = new QtMainExecutor;
  MainExecutor::install(executor);

  test::CallLog log;
  test::FakeShellServices services(log);
  test::Deferred<void> upload;  // never answers
  services.sync = [&upload](int, int) { return upload.task(); };
  services.holdFlush();
  WindowManager windows;
  UserDefaults defaults(std::filesystem::path(argv[1]).parent_path() / "user-defaults.json");
  AppDelegate delegate({.services = services,
                        .windows = windows,
                        .defaults = defaults,
                        .main = *executor,
                        .background = [](Work work) { work(); },
                        .timings = {.syncLimit = std::chrono::milliseconds(600),
                                    .flushLimit = std::chrono::milliseconds(300)},
                        .exit = [&log](int code) {
                          log.add("exit", code);
                          QCoreApplication::exit(code);
                        }});
  TerminationSignals quitSignals([&delegate, &log](int signal) {
    log.add("signal", signal);
    delegate.applicationShouldTerminate();
  });
  QTimer::singleShot(0, [] { (void)!::write(STDOUT_FILENO, "r", 1); });
  const int status = application.exec();
  std::ofstream out(argv[1]);
  for (const std::string& call : log.calls()) out << call << "\n";
  return status;
}
