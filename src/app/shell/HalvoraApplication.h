#pragma once

#include <QApplication>

namespace halvora {

// The Qt application object. An exception thrown from a slot or an event
// handler would otherwise unwind through the event loop, which Qt does not
// allow: it goes to the uncaught-exception handler instead.
class HalvoraApplication final : public QApplication {
 public:
  HalvoraApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace halvora
