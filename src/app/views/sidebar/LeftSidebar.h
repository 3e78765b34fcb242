#pragma once

#include <QWidget>

class QScrollArea;

namespace halvora {

class AppState;
class Executor;
class ProjectIconLoader;
class ProjectList;
class ProjectSearchField;
class SidebarFooter;
class StateBinder;
class TrackingCard;
class TrackingDisabledView;

// The signed-in window's left column on white: today's time with the
// start/stop square, the project search and the project list, or the
// tracking-disabled notice when the server has switched tracking off; the
// footer always at the bottom. Compact, it fills the window's width; beside
// the task panel it is exactly 450 wide. One refresh per change burst of
// the state reaches every part; clock ticks reach only the time texts.
class LeftSidebar : public QWidget {
 public:
  static constexpr int expandedWidth = 450;

  LeftSidebar(AppState& state, bool compact, Executor& main, ProjectIconLoader& icons, QWidget* parent = nullptr);

  void setCompact(bool compact);
  bool compact() const { return compact_; }
  void refresh();

  TrackingCard* card() const { return card_; }
  ProjectSearchField* search() const { return search_; }
  ProjectList* list() const { return list_; }
  QScrollArea* scroll() const { return scroll_; }
  TrackingDisabledView* disabledView() const { return disabled_; }
  SidebarFooter* footer() const { return footer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppState& state_;
  bool compact_;
  StateBinder* binder_;
  TrackingCard* card_;
  ProjectSearchField* search_;
  ProjectList* list_;
  QScrollArea* scroll_;
  TrackingDisabledView* disabled_ = nullptr;
  SidebarFooter* footer_;
};

}  // namespace halvora
