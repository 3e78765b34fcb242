#pragma once

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>
#include <cstdint>
#include <map>
#include <vector>

namespace halvora {

class AppState;
class EmptyStateView;
class ProjectIconLoader;
class ProjectRow;
class ProjectSkeleton;

// What the sidebar's scrolled area shows: the pulsing skeleton while the
// first list loads, one row per filtered project, or an empty state. Rows
// are kept by project id across refreshes (a reload updates them, a gone
// project's row goes, new ones are made) and all are built at once; a
// recency re-sort slides them to their new places over 0.35 s.
class ProjectList : public QWidget {
 public:
  enum class Content { skeleton, rows, empty };

  static constexpr int topPadding = 12;
  static constexpr int spacing = 5;
  static constexpr int moveMs = 350;

  ProjectList(AppState& state, ProjectIconLoader& icons, QWidget* parent = nullptr);

  // Reads the state again; called by the sidebar once per change burst.
  void refresh();

  Content content() const { return content_; }
  // The rows in list order.
  const std::vector<ProjectRow*>& rows() const { return order_; }
  ProjectSkeleton* skeleton() const { return skeleton_; }
  EmptyStateView* emptyState() const { return empty_; }
  QParallelAnimationGroup& moves() { return moves_; }

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showRows(bool animate);
  void placeRows(bool animate);
  void showEmpty(bool searching);
  int rowTop(std::size_t index) const;
  // The running slide of `row`, if any.
  QPropertyAnimation* moveOf(const ProjectRow* row) const;

  AppState& state_;
  ProjectIconLoader& icons_;
  Content content_ = Content::rows;
  std::map<std::int64_t, ProjectRow*> rowsById_;
  std::vector<ProjectRow*> order_;
  ProjectSkeleton* skeleton_ = nullptr;
  EmptyStateView* empty_ = nullptr;
  bool emptySearching_ = false;
  std::uint64_t seenReorders_;
  QParallelAnimationGroup moves_;
};

}  // namespace halvora
