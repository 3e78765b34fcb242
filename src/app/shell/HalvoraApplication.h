#pragma once

#include <QApplication>
#include <optional>
#include <string>

namespace halvora {

// The Qt application object. An exception thrown from a slot or an event
// handler would otherwise unwind through the event loop, which Qt does not
// allow: it goes to the uncaught-exception handler instead.
class HalvoraApplication final : public QApplication {
 public:
  HalvoraApplication(int& argc, char** argv);

  // Why Qt could not show the agent: its X11 platform, the one it uses
  // unless QT_QPA_PLATFORM names another (the tests' offscreen one), would
  // find no X server. Asked before the application object is made, since
  // Qt's own failure there is an abort.
  static std::optional<std::string> missingDisplay();

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace halvora
