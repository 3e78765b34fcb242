#pragma once

#include <QWidget>

namespace halvora {

class AppState;
class Executor;
class LeftSidebar;
class ProjectIconLoader;
class RightTaskPanel;
class StateBinder;

// The signed-in area below the header: the sidebar alone (compact, exactly
// 482 wide) or the 450-wide sidebar and the task panel (expanded or
// maximised, at least 1200 wide), 8 from every edge, at least 660 high.
class DashboardView : public QWidget {
 public:
  static constexpr int compactWidth = 482;
  static constexpr int expandedMinWidth = 1200;
  static constexpr int minHeight = 660;

  DashboardView(AppState& state, Executor& main, ProjectIconLoader& icons, QWidget* parent = nullptr);

  void refresh();
  bool expanded() const { return expanded_; }
  LeftSidebar* sidebar() const { return sidebar_; }
  RightTaskPanel* taskPanel() const { return panel_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppState& state_;
  StateBinder* binder_;
  bool expanded_ = false;
  LeftSidebar* sidebar_;
  RightTaskPanel* panel_ = nullptr;
};

}  // namespace halvora
