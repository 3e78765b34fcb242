#include "app/views/sidebar/ProjectList.h"

#include <QPropertyAnimation>
#include <QResizeEvent>

#include "app/state/AppState.h"
#include "app/views/kit/EmptyStateView.h"
#include "app/views/sidebar/ProjectRow.h"
#include "app/views/sidebar/ProjectSkeleton.h"

namespace halvora {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Blank means only spaces and tabs: a line break counts as text.
bool blankSearch(const std::string& search) {
  for (const char c : search)
    if (!isBlank(c)) return false;
  return true;
}

}  // namespace

ProjectList::ProjectList(AppState& state, ProjectIconLoader& icons, QWidget* parent)
    : QWidget(parent), state_(state), icons_(icons), seenReorders_(state.listReorders()) {
  // The scroll area asks the height for its width: every row scrolls.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refresh();
}

void ProjectList::refresh() {
  const bool reordered = state_.listReorders() != seenReorders_;
  seenReorders_ = state_.listReorders();
  if (state_.isLoadingProjects() && state_.projects().empty()) {
    content_ = Content::skeleton;
    showRows(false);  // removes every row: the list is empty
    delete empty_;
    empty_ = nullptr;
    if (!skeleton_) {
      skeleton_ = new ProjectSkeleton(this);
      skeleton_->setGeometry(0, topPadding, width(), skeleton_->height());
      skeleton_->show();
    }
  } else {
    delete skeleton_;
    skeleton_ = nullptr;
    content_ = Content::rows;
    showRows(reordered);
    content_ = order_.empty() ? Content::empty : Content::rows;
    if (order_.empty()) {
      showEmpty(!blankSearch(state_.projectSearch()));
    } else {
      delete empty_;
      empty_ = nullptr;
    }
  }
  updateGeometry();
}

void ProjectList::showRows(bool animate) {
  std::vector<ProjectItem> projects;
  if (content_ != Content::skeleton) projects = state_.filteredProjects();
  std::map<std::int64_t, ProjectRow*> kept;
  std::vector<ProjectRow*> order;
  order.reserve(projects.size());
  for (ProjectItem& project : projects) {
    const std::int64_t id = project.id;
    if (kept.contains(id)) continue;  // a repeated id shows once
    ProjectRow* row;
    if (const auto found = rowsById_.find(id); found != rowsById_.end()) {
      row = found->second;
      rowsById_.erase(found);
      row->setProject(std::move(project));
    } else {
      row = new ProjectRow(state_, std::move(project), icons_, this);
      row->setGeometry(0, rowTop(order.size()), width(), ProjectRow::minHeight);
      row->show();
    }
    kept.emplace(id, row);
    order.push_back(row);
  }
  for (const auto& [id, row] : rowsById_) {
    if (QPropertyAnimation* running = moveOf(row)) {
      moves_.removeAnimation(running);
      delete running;
    }
    delete row;
  }
  rowsById_ = std::move(kept);
  order_ = std::move(order);
  placeRows(animate);
}

int ProjectList::rowTop(std::size_t index) const {
  return topPadding + static_cast<int>(index) * (ProjectRow::minHeight + spacing);
}

// A re-sort starts every slide afresh from where the rows are now. Any
// other refresh lets a running slide go on to its end, as long as the row's
// place is still the one it slides to.
void ProjectList::placeRows(bool animate) {
  if (animate) {
    moves_.stop();
    moves_.clear();
  }
  for (std::size_t i = 0; i < order_.size(); ++i) {
    ProjectRow* row = order_[i];
    const QRect target(0, rowTop(i), width(), ProjectRow::minHeight);
    if (QPropertyAnimation* running = moveOf(row)) {
      if (running->endValue().toPoint() == target.topLeft()) {
        row->resize(target.size());
        continue;
      }
      moves_.removeAnimation(running);
      delete running;
    }
    if (animate && row->pos() != target.topLeft()) {
      row->resize(target.size());
      auto* move = new QPropertyAnimation(row, "pos");
      move->setEndValue(target.topLeft());
      move->setDuration(moveMs);
      move->setEasingCurve(QEasingCurve::OutCubic);
      moves_.addAnimation(move);
    } else {
      row->setGeometry(target);
    }
  }
  if (animate && moves_.animationCount() > 0) moves_.start();
}

QPropertyAnimation* ProjectList::moveOf(const ProjectRow* row) const {
  for (int i = 0; i < moves_.animationCount(); ++i) {
    auto* move = static_cast<QPropertyAnimation*>(moves_.animationAt(i));
    if (move->targetObject() == row) return move;
  }
  return nullptr;
}

void ProjectList::showEmpty(bool searching) {
  if (empty_ && emptySearching_ == searching) return;
  delete empty_;
  emptySearching_ = searching;
  if (searching) {
    empty_ = new EmptyStateView("No projects match your search", std::nullopt,
                                "Check the spelling, or try a shorter name.", {}, this);
  } else {
    empty_ = new EmptyStateView("No projects yet", std::nullopt,
                                "Projects you're added to on the dashboard show up here.", {}, this);
  }
  empty_->setGeometry(rect());
  empty_->show();
}

QSize ProjectList::sizeHint() const { return {400, heightForWidth(400)}; }

int ProjectList::heightForWidth(int width) const {
  if (skeleton_) return topPadding + skeleton_->height();
  if (empty_) return std::max(empty_->heightForWidth(width), empty_->sizeHint().height());
  if (order_.empty()) return 0;
  return rowTop(order_.size() - 1) + ProjectRow::minHeight;
}

void ProjectList::resizeEvent(QResizeEvent* event) {
  if (skeleton_) skeleton_->setGeometry(0, topPadding, width(), skeleton_->height());
  if (empty_) empty_->setGeometry(0, 0, width(), height());
  if (event->size().width() != event->oldSize().width()) placeRows(false);
  QWidget::resizeEvent(event);
}

}  // namespace halvora
