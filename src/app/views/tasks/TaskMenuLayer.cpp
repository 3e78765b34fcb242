#include "app/views/tasks/TaskMenuLayer.h"

#include <QMouseEvent>
#include <algorithm>

#include "app/state/AppState.h"
#include "app/views/kit/PanelMenu.h"
#include "app/views/kit/Theme.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {

namespace {

double menuWidth(TaskMenuRequest::Kind kind) {
  return kind == TaskMenuRequest::Kind::move ? TaskMenuLayer::moveWidth : TaskMenuLayer::actionsWidth;
}

// The height the placement plans for; the card's real height may differ.
double heightEstimate(TaskMenuRequest::Kind kind, int entries) {
  return 32.0 * entries + (kind == TaskMenuRequest::Kind::move ? 31 : 8);
}

}  // namespace

QPointF TaskMenuLayer::place(TaskMenuRequest::Kind kind, const QRectF& anchor, const QSizeF& panel, int entries) {
  const double width = menuWidth(kind);
  const double h = heightEstimate(kind, entries);
  double x = kind == TaskMenuRequest::Kind::actions ? anchor.right() - width : anchor.left();
  x = std::min(std::max(x, margin), std::max(panel.width() - width - margin, margin));
  double y = anchor.bottom() + gap;
  if (y + h > panel.height() - margin) y = std::max(margin, anchor.top() - h - gap);
  return {x, y};
}

std::vector<PanelMenuItem> TaskMenuLayer::menuItems(AppState& state, const TaskItem& task, TaskMenuRequest::Kind kind) {
  std::vector<PanelMenuItem> items;
  if (kind == TaskMenuRequest::Kind::actions) {
    if (task.archived || task.offline) return items;
    if (task.done()) {
      items.push_back({.title = QStringLiteral("Reopen task"),
                       .icon = LucideIcon::rotateCcw(),
                       .action = [&state, task] { spawn(state.completeTask(task, false)); }});
    } else {
      items.push_back({.title = QStringLiteral("Mark as completed"),
                       .icon = LucideIcon::circleCheck(),
                       .tone = PanelMenuItem::Tone::success,
                       .action = [&state, task] { spawn(state.completeTask(task, true)); }});
    }
    if (state.canManageTasks()) {
      items.push_back({.title = QStringLiteral("Archive task"),
                       .icon = LucideIcon::archive(),
                       .tone = PanelMenuItem::Tone::danger,
                       .action = [&state, task] { spawn(state.archiveTask(task)); }});
    }
    return items;
  }
  const std::optional<TaskSection> current = state.sectionOf(task);
  for (const TaskSection& section : state.sections()) {
    items.push_back({.title = QString::fromStdString(section.name),
                     .dot = Theme::fromHexString(QString::fromStdString(section.hex)).value_or(Theme::gray400),
                     .current = current && current->id == section.id,
                     .action = [&state, task, section] { spawn(state.moveTask(task, section)); }});
  }
  return items;
}

TaskMenuLayer::TaskMenuLayer(AppState& state, std::function<void()> close, QWidget* parent)
    : QWidget(parent), state_(state), close_(std::move(close)) {
  hide();
}

void TaskMenuLayer::setRequest(const std::optional<TaskMenuRequest>& request) {
  request_ = request;
  refresh();
}

void TaskMenuLayer::refresh() {
  if (menu_) {
    // A row of the old card may still be running its click.
    menu_->hide();
    menu_->deleteLater();
    menu_ = nullptr;
  }
  std::optional<TaskItem> task;
  if (request_) {
    for (const TaskItem& item : state_.currentTaskList()) {
      if (item.id == request_->taskId) {
        task = item;
        break;
      }
    }
  }
  if (!task) {
    hide();
    return;
  }
  QWidget* panel = parentWidget();
  setGeometry(panel->rect());
  std::vector<PanelMenuItem> items = menuItems(state_, *task, request_->kind);
  const int entries = static_cast<int>(items.size());
  const std::optional<QString> title =
      request_->kind == TaskMenuRequest::Kind::move ? std::optional(QStringLiteral("Move to")) : std::nullopt;
  menu_ = new PanelMenu(title, menuWidth(request_->kind), std::move(items), close_, this);
  const QPointF at = place(request_->kind, request_->anchor, QSizeF(panel->size()), entries);
  menu_->adjustSize();
  menu_->move(at.toPoint());
  menu_->show();
  show();
  raise();
}

void TaskMenuLayer::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (close_) close_();
}

}  // namespace halvora
