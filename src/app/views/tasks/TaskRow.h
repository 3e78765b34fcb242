#pragma once

#include <QColor>
#include <QRegularExpression>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/state/TaskItem.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/tasks/TaskMenuRequest.h"

namespace halvora {

class AppState;
class MenuTrigger;
class RestoreButton;
class SectionPill;
class TimeText;

// One task of the panel's list: the start/stop tile, the title with its
// section, the time tracked today and the trigger of the task's menu. The
// row reads everything from the state object when the list refreshes it;
// only a running row follows the clock, and then only its time cell
// repaints. A list may hand a row another task to show.
class TaskRow : public QWidget {
 public:
  // The task whose menu the user opened, which menu, and where.
  using MenuCallback = std::function<void(std::int64_t, TaskMenuRequest::Kind, QRectF)>;

  // The square at the row's start: how it looks and what it says.
  struct Tile {
    const LucideIcon::Elements* icon = nullptr;
    QColor iconColor;
    QColor fill;
    QColor stroke;
    double opacity = 1;
    QString toolTip;
  };

  static constexpr int minimumHeight = 52;
  static constexpr int sidePadding = 6;
  static constexpr int verticalPadding = 8;
  static constexpr int timeWidth = 58;

  TaskRow(AppState& state, TaskItem task, MenuCallback onMenu, QWidget* parent = nullptr);

  const TaskItem& task() const { return task_; }
  void setTask(TaskItem task);
  // Which of this task's menus the panel shows, if any.
  void setOpenMenu(std::optional<TaskMenuRequest::Kind> kind);
  // Reads the running task, the flags and the sections again.
  void refresh();

  bool canTrack() const;
  // Starts this task, or stops it when it runs.
  void play();

  // Whether a click may start or stop the task; the running task can
  // always be stopped.
  static bool canTrack(const TaskItem& task, bool running, bool trackingEnabled, bool suspended);
  static Tile tile(const TaskItem& task, bool running, bool trackingEnabled, bool suspended);
  // "Created Mar 4, 2025, 10:15 AM" in the local zone, or "" when the
  // server's time text cannot be read.
  static QString createdHint(const std::optional<std::string>& createdAt);
  // The optional parts a row of `task` shows; they alone set its height,
  // which a list knows before it builds the row.
  struct Parts {
    bool pill = false;
    bool restore = false;
  };
  static Parts partsFor(const AppState& state, const TaskItem& task);
  static int heightFor(Parts parts);

  bool running() const { return running_; }
  bool hover() const { return hover_; }
  SectionPill* pill() const { return pill_; }
  MenuTrigger* trigger() const { return trigger_; }
  RestoreButton* restoreButton() const { return restore_; }
  TimeText* timeText() const { return time_; }
  // The tooltip the row shows at `pos` (tile or title), "" elsewhere.
  QString toolTipAt(const QPoint& pos) const;
  QRect tileRect() const;
  QRect titleRect() const;
  // The part a click starts or stops the task in.
  QRect mainBlockRect() const { return mainBlock_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  static const QRegularExpression& isoFmt();
  static const QRegularExpression& isoNoFracFmt();
  static const QRegularExpression& utcFmt();
  static const QLocale& localOutFmt();

  void applyRunning(bool running);
  void updateChildren();
  void layoutChildren();
  static int titleLineHeight();

  AppState& state_;
  TaskItem task_;
  MenuCallback onMenu_;
  std::optional<TaskMenuRequest::Kind> openMenu_;
  bool running_ = false;
  bool hover_ = false;
  bool pressedInMain_ = false;
  Tile tile_;
  QString title_;
  SectionPill* pill_;
  MenuTrigger* trigger_ = nullptr;
  QWidget* offlineGap_ = nullptr;
  RestoreButton* restore_ = nullptr;
  TimeText* time_ = nullptr;
  QRect mainBlock_;
  QRect titleRect_;
};

}  // namespace halvora
