#pragma once

#include <QLineEdit>
#include <QString>
#include <functional>

#include "platform/dispatch/Executor.h"

namespace halvora {

// A one-line field over a shared text (a search filter) that writes the text
// back only after the user has paused typing for `delay`, or at once on
// Return, so the lists it filters are not rebuilt on every key. An outside
// change of the shared text replaces the field's text and drops a waiting
// write; hiding or destroying the field drops it too.
class DebouncedTextField : public QLineEdit {
 public:
  struct Binding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
  };

  DebouncedTextField(Binding value, Executor& executor, Millis delay,
                     std::function<void(const QString&)> onSubmit = {}, QWidget* parent = nullptr);
  ~DebouncedTextField() override;

  // The host calls this when the shared text changed.
  void valueChanged(const QString& value);

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void edited(const QString& text);
  void submitted();

  Binding value_;
  Executor& executor_;
  Millis delay_;
  std::function<void(const QString&)> onSubmit_;
  TimerHandle pending_;
};

}  // namespace halvora
