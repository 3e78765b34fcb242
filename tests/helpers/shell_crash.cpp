// Child program of the crash tests. "slot", "thread", "int": installs the
// uncaught-exception handler with a 300 ms pause and a report that prints
// itself, then lets an exception escape a Qt slot or a thread. "segv
// <folder>": installs the fatal-signal recorder, prints the core size limit
// it left and dereferences null.
#include <sys/resource.h>
#include <unistd.h>

#include <QTimer>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/shell/CrashRecorder.h"
#include "app/shell/HalvoraApplication.h"
#include "app/shell/UncaughtExceptionHandler.h"

using namespace halvora;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  if (mode == "segv" && argc == 3) {
    CrashRecorder::install(argv[2]);
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    const std::string limit = "core limit " + std::to_string(core.rlim_cur) + "\n";
    ::write(STDOUT_FILENO, limit.data(), limit.size());
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
  }
  HalvoraApplication app(argc, argv);
  UncaughtExceptionHandler::install(
      {.report =
           [](ErrorReport report) {
             const auto stack = std::get<std::string>(*report.context.at(0).second);
             std::cout << "kind=" << report.kind << "\nmessage=" << report.message
                       << "\ncontext=" << report.context.at(0).first << "\nstack_lines="
                       << 1 + std::count(stack.begin(), stack.end(), '\n') << "\nexception=" << report.exception->type
                       << "|" << report.exception->description << "\nreported_at="
                       << std::chrono::steady_clock::now().time_since_epoch().count() << "\n"
                       << std::flush;
           },
       .pause = std::chrono::milliseconds(300)});
  if (mode == "slot") {
    QTimer::singleShot(0, [] { throw std::runtime_error("boom"); });
    return app.exec();
  }
  if (mode == "thread") std::thread([] { throw std::runtime_error("boom"); }).join();
  if (mode == "int") std::thread([] { throw 42; }).join();
  return 3;
}
