#include "app/shell/HalvoraApplication.h"

#include <cstdlib>
#include <string_view>

#include "app/shell/UncaughtExceptionHandler.h"
#include "platform/x11/X11DisplayProbe.h"

namespace halvora {

HalvoraApplication::HalvoraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

std::optional<std::string> HalvoraApplication::missingDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform && !std::string_view(platform).starts_with("xcb")) return std::nullopt;
  return X11DisplayProbe::problem();
}

bool HalvoraApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    UncaughtExceptionHandler::handleCurrent();
  }
}

}  // namespace halvora
