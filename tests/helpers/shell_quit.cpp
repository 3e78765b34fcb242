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

#include "HelperShell.h"
#include "app/shell/TerminationSignals.h"
#include "support/Deferred.h"

using namespace halvora;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  test::HelperShell shell(argc, argv, std::filesystem::path(argv[1]).parent_path());
  test::CallLog& log = shell.log;
  test::Deferred<void> upload;  // never answers
  shell.services.sync = [&upload](int, int) { return upload.task(); };
  shell.services.holdFlush();
  AppDelegate& delegate = shell.delegate;
  TerminationSignals quitSignals([&delegate, &log](int signal) {
    log.add("signal", signal);
    delegate.applicationShouldTerminate();
  });
  QTimer::singleShot(0, [] { (void)!::write(STDOUT_FILENO, "r", 1); });
  const int status = shell.application.exec();
  std::ofstream out(argv[1]);
  for (const std::string& call : log.calls()) out << call << "\n";
  return status;
}
