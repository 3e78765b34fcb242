#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace halvora::test {

// The application object that Qt's event loop, timers and QtDBus need, made
// once per test program and kept to its end.
inline void ensureQtApplication() {
  static int argc = 1;
  static char name[] = "halvora_app_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)application;
}

// Runs the event loop until the condition holds or the limit passes; the
// limit only ends a wait for what never comes, so it is generous.
inline bool processEventsUntil(const std::function<bool()>& condition,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

}  // namespace halvora::test
