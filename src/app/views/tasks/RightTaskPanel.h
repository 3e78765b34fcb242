#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/state/TaskItem.h"
#include "app/views/tasks/TaskMenuRequest.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace halvora {

class AddTaskButton;
class AppState;
class ArchivedLink;
class ArchivedTitle;
class AutoMovePromptView;
class DebouncedTextField;
class ElidingLabel;
class EmptyStateView;
class SectionTabs;
class StateBinder;
class TaskMenuLayer;
class TaskRow;
class TaskSkeleton;
class TrackingDisabledView;
class UiButton;
class UiFieldChrome;

// The right half of the expanded main window: the selected project's name,
// the search and add-task toggles, the section tabs, the auto-move question
// and the task list with its empty states and menus. Its own state (which
// field is open, the open menu) starts over whenever the window builds a
// new panel. The panel is the "taskPane" the rows' menu anchors refer to.
class RightTaskPanel : public QWidget {
 public:
  // What the list shows when it has no rows.
  struct EmptyState {
    enum class Hints { none, search, showAll, addTask };
    QString title;
    std::optional<QString> query;
    QString text;
    Hints hints = Hints::none;
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
  };

  static constexpr int nameLimit = 30;

  // The project name cut to 30 characters as the reader sees them
  // (an emoji is one), with "…" when longer.
  static QString shortName(const QString& name);
  // Whether Return in the search field may add its text as a new task.
  static bool canAddFromSearch(const AppState& state, const QString& text);
  static EmptyState emptyState(const AppState& state, bool showSearch);

  explicit RightTaskPanel(AppState& state, QWidget* parent = nullptr);
  ~RightTaskPanel() override;

  void refresh();
  void toggleSearch();
  void toggleAdd();
  void openAdd();
  void submitAdd();
  void addFromSearch(const QString& text);
  void setMenu(const std::optional<TaskMenuRequest>& menu);

  bool showSearch() const { return showSearch_; }
  bool showAdd() const { return showAdd_; }
  const std::optional<TaskMenuRequest>& menu() const { return menu_; }
  bool rememberAutoMove() const;

  ElidingLabel* nameLabel() const { return name_; }
  UiButton* searchButton() const { return showSearch_ ? closeSearchButton_ : searchButton_; }
  AddTaskButton* addButton() const { return addButton_; }
  UiFieldChrome* searchChrome() const { return searchChrome_; }
  DebouncedTextField* searchField() const { return searchField_; }
  QWidget* addForm() const { return addForm_; }
  QLineEdit* addField() const { return addField_; }
  UiButton* cancelButton() const { return cancelButton_; }
  UiButton* submitButton() const { return submitButton_; }
  SectionTabs* tabs() const { return tabs_; }
  ArchivedTitle* archivedTitle() const { return archivedTitle_; }
  ArchivedLink* archivedLink() const { return archivedLink_; }
  AutoMovePromptView* autoMove() const { return autoMove_; }
  QScrollArea* list() const { return scroll_; }
  TaskSkeleton* skeleton() const { return skeleton_; }
  EmptyStateView* emptyView() const { return empty_; }
  EmptyStateView* pickProjectView() const { return pickProject_; }
  TrackingDisabledView* disabledView() const { return disabled_; }
  TaskMenuLayer* menuLayer() const { return menuLayer_; }
  // The row showing `taskId`, if that task is on screen or near it.
  TaskRow* row(std::int64_t taskId) const;
  // The rows built, in the order shown: the list builds only those on
  // screen and a screen's height either side.
  std::vector<TaskRow*> rows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildControls();
  QWidget* buildList();
  void closeSearch();
  void cancelAdd();
  void focusLater(QWidget* field);
  bool handleEscape(QObject* watched);
  void refreshHeader();
  void refreshControls();
  void refreshList();
  // Puts rows where the list is scrolled to; `rebind` reads every built
  // row's task again after the list changed.
  void placeRows(bool rebind);
  TaskRow* spareRow(const TaskItem& task);
  void refreshEmpty();

  AppState& state_;
  StateBinder* binder_;
  bool showSearch_ = false;
  bool showAdd_ = false;
  std::optional<TaskMenuRequest> menu_;
  std::optional<std::int64_t> lastProject_;
  bool lastArchived_ = false;
  std::string lastSearch_;
  bool escInstalled_ = false;

  TrackingDisabledView* disabled_;
  EmptyStateView* pickProject_;
  QWidget* projectArea_;
  ElidingLabel* name_ = nullptr;
  UiButton* searchButton_ = nullptr;
  UiButton* closeSearchButton_ = nullptr;
  AddTaskButton* addButton_ = nullptr;
  UiFieldChrome* searchChrome_ = nullptr;
  DebouncedTextField* searchField_ = nullptr;
  QLabel* searchPlaceholder_ = nullptr;
  QWidget* addForm_ = nullptr;
  QLineEdit* addField_ = nullptr;
  QLabel* addPlaceholder_ = nullptr;
  UiButton* cancelButton_ = nullptr;
  UiButton* submitButton_ = nullptr;
  QWidget* tabsBar_ = nullptr;
  QWidget* tabsRule_ = nullptr;
  SectionTabs* tabs_ = nullptr;
  ArchivedTitle* archivedTitle_ = nullptr;
  ArchivedLink* archivedLink_ = nullptr;
  AutoMovePromptView* autoMove_ = nullptr;
  QWidget* listArea_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  TaskSkeleton* skeleton_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* rowsHost_ = nullptr;
  EmptyStateView* empty_ = nullptr;
  std::optional<EmptyState> emptyShown_;
  // The list the rows show, shared with the state: no copy per refresh.
  std::shared_ptr<const std::vector<TaskItem>> shown_ = std::make_shared<const std::vector<TaskItem>>();
  // Where each task's row starts in the list, and the list's end.
  std::vector<int> tops_{0};
  std::map<std::int64_t, TaskRow*> rows_;
  std::vector<std::int64_t> order_;
  // Rows out of sight, hidden, for the next tasks that scroll in.
  std::vector<TaskRow*> spare_;
  bool placing_ = false;
  TaskMenuLayer* menuLayer_;
};

}  // namespace halvora
