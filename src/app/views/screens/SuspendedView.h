#pragma once

#include <QWidget>
#include <optional>

namespace halvora {

class AppState;
class SidebarFooter;
class StateBinder;
class SuspendedFrost;

// Shown in place of the dashboard while the organisation is suspended: the
// window's shape kept as frosted imitations (the sidebar; the task panel
// too when expanded), one notice card that can check again, and the real
// sidebar footer so the user can still refresh and log out.
class SuspendedView : public QWidget {
 public:
  static constexpr int compactWidth = 482;
  static constexpr int expandedMinWidth = 1200;
  static constexpr int minHeight = 660;
  static constexpr int expandedSidebarWidth = 450;

  explicit SuspendedView(AppState& state, QWidget* parent = nullptr);

  // Reads the state again: the card and the widths follow isExpanded.
  void refresh();

  QWidget* leftColumn() const { return left_; }
  QWidget* rightColumn() const { return right_; }
  SuspendedFrost* sidebarFrost() const { return sidebar_; }
  SuspendedFrost* panelFrost() const { return panel_; }
  SidebarFooter* footer() const { return footer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppState& state_;
  StateBinder* binder_;
  QWidget* left_;
  QWidget* right_;
  SuspendedFrost* sidebar_;
  SuspendedFrost* panel_;
  SidebarFooter* footer_;
  std::optional<bool> expanded_;
};

}  // namespace halvora
