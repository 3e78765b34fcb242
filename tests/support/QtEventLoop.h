#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace halvora::test {

// The Qt application object of a test program whose tests need an event
// loop (QWebSocket, timers): made on first use and kept to the end.
inline QCoreApplication& qtApplication() {
  if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static char name[] = "halvora-tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  return *application;
}

// Runs the Qt event loop until `done()` holds or `timeout` passes; true when
// it held. `done` is asked after every batch of events and at least every
// 5 ms, so it may also watch other threads or pump a test executor.
template <class Done>
bool runEventsUntil(Done&& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  qtApplication();
  QTimer wake;
  wake.start(5);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Outside exec() sockets dropped with deleteLater() would wait forever.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Runs the Qt event loop for `span`, for checks that something does not
// happen.
inline void runEventsFor(std::chrono::milliseconds span) {
  runEventsUntil([] { return false; }, span);
}

}  // namespace halvora::test
