#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/state/TaskItem.h"
#include "app/views/kit/PanelMenuItem.h"
#include "app/views/tasks/TaskMenuRequest.h"

namespace halvora {

class AppState;
class PanelMenu;

// The raised layer over the whole task panel that shows the open task menu:
// a see-through catcher that closes the menu on any press outside it, and
// the menu card placed beside the control that opened it, inside the
// panel. It hides itself, letting every click through, while no menu is
// open or the menu's task is not in the list shown.
class TaskMenuLayer : public QWidget {
 public:
  static constexpr double moveWidth = 180;
  static constexpr double actionsWidth = 190;
  static constexpr double margin = 8;
  static constexpr double gap = 4;

  // Where the menu's top-left corner goes in a panel of `panel` size.
  static QPointF place(TaskMenuRequest::Kind kind, const QRectF& anchor, const QSizeF& panel, int entries);
  static std::vector<PanelMenuItem> menuItems(AppState& state, const TaskItem& task, TaskMenuRequest::Kind kind);

  TaskMenuLayer(AppState& state, std::function<void()> close, QWidget* parent);

  void setRequest(const std::optional<TaskMenuRequest>& request);
  // Rebuilds the entries from the state and places the card again.
  void refresh();
  PanelMenu* menu() const { return menu_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  AppState& state_;
  std::function<void()> close_;
  std::optional<TaskMenuRequest> request_;
  PanelMenu* menu_ = nullptr;
};

}  // namespace halvora
