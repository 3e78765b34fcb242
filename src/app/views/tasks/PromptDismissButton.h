#pragma once

#include <QAbstractButton>

namespace halvora {

// The auto-move prompt's close cross: a bare 14-wide x with 2 of padding,
// no chrome of its own; tooltip "Dismiss".
class PromptDismissButton : public QAbstractButton {
 public:
  explicit PromptDismissButton(QWidget* parent = nullptr);

  QSize sizeHint() const override { return {18, 18}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvora
