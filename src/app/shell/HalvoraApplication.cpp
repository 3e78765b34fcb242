#include "app/shell/HalvoraApplication.h"

#include "app/shell/UncaughtExceptionHandler.h"

namespace halvora {

HalvoraApplication::HalvoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool HalvoraApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    UncaughtExceptionHandler::handleCurrent();
  }
}

}  // namespace halvora
