#include "app/views/tasks/SectionTabs.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <ranges>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/tasks/ArrowButton.h"
#include "app/views/tasks/TabButton.h"

namespace halvora {

std::vector<SectionTabs::Item> SectionTabs::items(const AppState& state) {
  const auto& tasks = state.tasks();
  const auto active = std::ranges::count_if(tasks, [](const TaskItem& task) { return !task.archived; });
  std::vector<Item> list{{.id = 0, .sectionId = std::nullopt, .name = QStringLiteral("All"), .hex = std::nullopt,
                          .count = static_cast<std::int64_t>(active)}};
  const std::vector<std::int64_t> counts = state.sectionCounts();
  int id = 1;
  for (const TaskSection& section : state.sections()) {
    list.push_back({.id = id,
                    .sectionId = section.id,
                    .name = QString::fromStdString(section.name),
                    .hex = QString::fromStdString(section.hex),
                    .count = counts[static_cast<std::size_t>(id - 1)]});
    ++id;
  }
  return list;
}

SectionTabs::Arrows SectionTabs::arrows(double contentWidth, double viewWidth, double contentX) {
  const bool overflow = contentWidth > viewWidth + 1;
  return {.left = overflow && contentX < -1, .right = overflow && contentX + contentWidth > viewWidth + 1};
}

std::array<SectionTabs::FadeStop, 4> SectionTabs::fadeStops(double viewWidth, Arrows arrows) {
  const double w = std::max(viewWidth, 1.0);
  return {FadeStop{!arrows.left, 0}, FadeStop{true, arrows.left ? std::min(fadeWidth / w, 0.5) : 0.0},
          FadeStop{true, arrows.right ? std::max(1 - fadeWidth / w, 0.5) : 1.0}, FadeStop{!arrows.right, 1}};
}

int SectionTabs::pageTarget(double contentX, double viewWidth, int direction, int count,
                            const std::map<int, double>& edges) {
  std::vector<std::pair<int, double>> pairs;
  for (int id = 0; id < count; ++id) {
    if (const auto found = edges.find(id); found != edges.end()) pairs.emplace_back(id, found->second);
  }
  const double offset = -contentX;
  const double target = viewWidth * direction * 0.7 - contentX;
  if (direction <= 0) {
    const double limit = target >= 0 ? target : 0;
    for (const auto& [id, edge] : std::views::reverse(pairs)) {
      if (edge < offset - 1 && edge <= limit) return id;
    }
    return 0;
  }
  for (const auto& [id, edge] : std::views::reverse(pairs)) {
    if (edge > offset + 1 && edge <= target) return id;
  }
  for (const auto& [id, edge] : pairs) {
    if (edge > offset + 1) return id;
  }
  return count - 1;
}

SectionTabs::SectionTabs(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      binder_(new StateBinder(state, this)),
      scroll_(new QScrollArea(this)),
      content_(new QWidget),
      fade_(new QGraphicsOpacityEffect),
      left_(new ArrowButton(LucideIcon::chevronLeft(), this)),
      right_(new ArrowButton(LucideIcon::chevronRight(), this)),
      animation_(new QPropertyAnimation(scroll_->horizontalScrollBar(), "value", this)),
      lastFilter_(state.sectionFilter()) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  // See-through: the tabs bar's rule and the panel's white show below the
  // faded edges.
  scroll_->viewport()->setAutoFillBackground(false);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(tabSpacing);
  row->setSizeConstraint(QLayout::SetFixedSize);
  scroll_->setWidget(content_);
  // setWidget turns the background on; the strip's own white shows instead.
  content_->setAutoFillBackground(false);
  fade_->setEnabled(false);
  scroll_->viewport()->setGraphicsEffect(fade_);
  animation_->setEasingCurve(QEasingCurve::OutQuad);
  left_->hide();
  right_->hide();
  connect(left_, &QAbstractButton::clicked, this, [this] { page(-1); });
  connect(right_, &QAbstractButton::clicked, this, [this] { page(1); });
  connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateEdges(); });
  connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateEdges(); });
  connect(binder_, &StateBinder::refreshed, this, &SectionTabs::refresh);
  // The viewport takes its size after the strip's own resize.
  scroll_->viewport()->installEventFilter(this);
  refresh();
}

bool SectionTabs::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) updateEdges();
  return QWidget::eventFilter(watched, event);
}

double SectionTabs::contentX() const { return -scroll_->horizontalScrollBar()->value(); }
double SectionTabs::contentWidth() const { return content_->width(); }
double SectionTabs::viewWidth() const { return scroll_->viewport()->width(); }

void SectionTabs::refresh() {
  const std::vector<Item> next = items(state_);
  const bool sameTabs = next.size() == items_.size() &&
                        std::ranges::equal(next, items_, [](const Item& a, const Item& b) {
                          return a.name == b.name && a.hex == b.hex && a.sectionId == b.sectionId;
                        });
  const std::optional<std::int64_t> filter = state_.sectionFilter();
  if (!sameTabs) {
    rebuildTabs(next);
  } else {
    for (std::size_t i = 0; i < next.size(); ++i) {
      tabs_[i]->setCount(next[i].count);
      tabs_[i]->setActive(next[i].sectionId == filter);
    }
  }
  items_ = next;
  content_->layout()->activate();
  setFixedHeight(tabs_.front()->sizeHint().height());
  updateEdges();
  // Only a value unlike the last one seen moves the strip: the state
  // announces every write, the same value again included.
  if (filter != lastFilter_) {
    lastFilter_ = filter;
    const auto match = std::ranges::find(items_, filter, &Item::sectionId);
    if (match != items_.end()) centre(match->id);
  }
}

void SectionTabs::rebuildTabs(const std::vector<Item>& items) {
  for (TabButton* tab : tabs_) delete tab;
  tabs_.clear();
  const std::optional<std::int64_t> filter = state_.sectionFilter();
  for (const Item& item : items) {
    auto* tab = new TabButton(item.name, item.hex, item.count, item.sectionId == filter, content_);
    connect(tab, &QAbstractButton::clicked, this,
            [this, section = item.sectionId] { state_.sectionFilter.set(section); });
    content_->layout()->addWidget(tab);
    tabs_.push_back(tab);
  }
}

void SectionTabs::resizeEvent(QResizeEvent*) {
  scroll_->setGeometry(rect());
  const int top = (height() - ArrowButton::diameter) / 2 - 1 - ArrowButton::margin;
  left_->move(-ArrowButton::margin, top);
  right_->move(width() - ArrowButton::diameter - ArrowButton::margin, top);
  updateEdges();
}

void SectionTabs::updateEdges() {
  shown_ = arrows(contentWidth(), viewWidth(), contentX());
  left_->setVisible(shown_.left);
  right_->setVisible(shown_.right);
  left_->raise();
  right_->raise();
  fade_->setEnabled(shown_.left || shown_.right);
  if (!fade_->isEnabled()) return;
  QLinearGradient mask(0, 0, std::max(viewWidth(), 1.0), 0);
  for (const FadeStop& stop : fadeStops(viewWidth(), shown_)) {
    mask.setColorAt(stop.location, stop.opaque ? QColor(Qt::black) : QColor(Qt::transparent));
  }
  fade_->setOpacityMask(QBrush(mask));
}

void SectionTabs::page(int direction) {
  std::map<int, double> edges;
  for (std::size_t i = 0; i < tabs_.size(); ++i) edges[static_cast<int>(i)] = tabs_[i]->x();
  const int id = pageTarget(contentX(), viewWidth(), direction, static_cast<int>(tabs_.size()), edges);
  if (id < 0 || id >= static_cast<int>(tabs_.size())) return;
  scrollTo(tabs_[static_cast<std::size_t>(id)]->x(), pageMillis);
}

void SectionTabs::centre(int id) {
  const TabButton* tab = tabs_[static_cast<std::size_t>(id)];
  scrollTo(tab->x() + tab->width() / 2.0 - viewWidth() / 2, centreMillis);
}

void SectionTabs::scrollTo(double value, int millis) {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  const int target = std::clamp(static_cast<int>(std::lround(value)), bar->minimum(), bar->maximum());
  animation_->stop();
  if (target == bar->value()) return;
  animation_->setDuration(millis);
  animation_->setStartValue(bar->value());
  animation_->setEndValue(target);
  animation_->start();
}

}  // namespace halvora
