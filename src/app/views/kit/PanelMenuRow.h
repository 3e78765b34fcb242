#pragma once

#include <functional>

#include "app/views/kit/HoverButton.h"

#include "app/views/kit/PanelMenuItem.h"

namespace halvora {

// A row of a popup menu: leading dot or icon, the title on one line, a check
// mark on the current entry; the whole 32-pixel row is the click target.
class PanelMenuRow : public HoverButton {
 public:
  PanelMenuRow(PanelMenuItem item, std::function<void()> action, QWidget* parent = nullptr);

  QColor backgroundColor() const;
  QColor textColor() const;
  QColor iconColor() const;
  // The title as painted: plain text on one line, elided at the end.
  QString shownTitle() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double titleLeft() const;

  PanelMenuItem item_;
  std::function<void()> action_;
};

}  // namespace halvora
