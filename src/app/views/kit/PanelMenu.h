#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/views/kit/PanelMenuItem.h"

namespace halvora {

class PanelMenuRow;

// The popup menu card drawn inside the window: an optional title and one row
// per item on a white rounded card. Choosing a row calls `close` first and
// then the item's action, so an action may open another menu. The host
// places the card and removes it (with deleteLater, as a row's click is
// still running when `close` is called).
class PanelMenu : public QWidget {
 public:
  PanelMenu(std::optional<QString> title, double width, std::vector<PanelMenuItem> items,
            std::function<void()> close, QWidget* parent = nullptr);

  const std::vector<PanelMenuRow*>& rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<PanelMenuRow*> rows_;
};

}  // namespace halvora
