#include "app/views/tasks/TaskRow.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QTimeZone>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/state/AppState.h"
#include "app/views/LiveRowTime.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/tasks/OneLine.h"
#include "app/views/tasks/MenuTrigger.h"
#include "app/views/tasks/RestoreButton.h"
#include "app/views/tasks/SectionPill.h"
#include "app/views/tasks/StaticTimeText.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {

namespace {

constexpr int tileSide = 32;
constexpr int tileIcon = 18;
constexpr int blockSpacing = 12;  // tile to title column
constexpr int itemSpacing = 8;    // between the row's items
constexpr int pillGap = 2;
constexpr int pillInset = 6;  // the pill's text lines up with the title
constexpr int titleSpacing = 6;
const QColor offlineYellow = QColor::fromRgbF(1.0f, 0.7568627450980392f, 0.027450980392156862f);

const QFont& titleFont() { return AppFont::inter(15, AppFont::W::medium); }

QFont timeFont() { return AppFont::inter(14, AppFont::W::medium); }


QSize offlineMarkerSize() { return {5 + 12 + 5, 2 + 12 + 2}; }

std::optional<QDateTime> readDate(const QRegularExpressionMatch& match) {
  const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
  const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, QTimeZone::utc());
}

// The zone suffix of an internet date-time: "Z" or ±hh:mm east of UTC.
std::optional<int> zoneOffsetSeconds(const QString& zone) {
  if (zone == u"Z") return 0;
  const int hours = zone.mid(1, 2).toInt();
  const int minutes = zone.mid(4, 2).toInt();
  if (hours > 23 || minutes > 59) return std::nullopt;
  const int offset = hours * 3600 + minutes * 60;
  return zone.startsWith(u'-') ? -offset : offset;
}

}  // namespace

// The readers are strict on purpose: Qt's own ISO reader takes a bare date
// as midnight and a time without zone as local time, and the server means
// neither.
const QRegularExpression& TaskRow::isoFmt() {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.\d+(Z|[+-]\d{2}:\d{2})$)"));
  return pattern;
}

const QRegularExpression& TaskRow::isoNoFracFmt() {
  static const QRegularExpression pattern(
      QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|[+-]\d{2}:\d{2})$)"));
  return pattern;
}

const QRegularExpression& TaskRow::utcFmt() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$)"));
  return pattern;
}

const QLocale& TaskRow::localOutFmt() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

QString TaskRow::createdHint(const std::optional<std::string>& createdAt) {
  if (!createdAt || createdAt->empty()) return {};
  const QString text = QString::fromStdString(*createdAt);
  std::optional<QDateTime> when;
  for (const QRegularExpression* zoned : {&isoFmt(), &isoNoFracFmt()}) {
    const QRegularExpressionMatch match = zoned->match(text);
    if (!match.hasMatch()) continue;
    const std::optional<int> offset = zoneOffsetSeconds(match.captured(7));
    when = offset ? readDate(match) : std::nullopt;
    if (when) *when = when->addSecs(-*offset);
    break;
  }
  if (!when) {
    // A zone-less server time counts as UTC.
    QString head = text.left(19);
    head.replace(u'T', u' ');
    const QRegularExpressionMatch match = utcFmt().match(head);
    if (match.hasMatch()) when = readDate(match);
  }
  if (!when) return {};
  return QStringLiteral("Created ") +
         localOutFmt().toString(when->toLocalTime(), QStringLiteral("MMM d, yyyy, h:mm AP"));
}

bool TaskRow::canTrack(const TaskItem& task, bool running, bool trackingEnabled, bool suspended) {
  if (task.archived || task.mineDone() || task.allDone()) return false;
  if (running) return true;
  return trackingEnabled && !suspended;
}

TaskRow::Tile TaskRow::tile(const TaskItem& task, bool running, bool trackingEnabled, bool suspended) {
  if (task.archived) {
    return {&LucideIcon::archive(), Theme::gray400, Theme::gray50, Theme::gray200, 1, QStringLiteral("Archived")};
  }
  if (task.done() && task.allDone()) {
    return {&LucideIcon::circleCheckBig(), Theme::gray500, Theme::gray100, Theme::gray200, 1,
            QStringLiteral("Completed")};
  }
  if (task.done()) {
    return {&LucideIcon::circleCheckBig(), Theme::gray400, Theme::gray50, Theme::gray200, 1,
            QStringLiteral("Your part is done; waiting on other assignees")};
  }
  if (running) return {&LucideIcon::pause(), Qt::white, Theme::orange, Theme::orange, 1, {}};
  QColor halfOrange = Theme::orange;
  halfOrange.setAlphaF(0.5f);
  const double opacity = trackingEnabled && !suspended ? 1.0 : 0.4;
  return {&LucideIcon::play(), Theme::orange, Theme::orangeSoft, halfOrange, opacity, {}};
}

TaskRow::TaskRow(AppState& state, TaskItem task, MenuCallback onMenu, QWidget* parent)
    : QWidget(parent), state_(state), task_(std::move(task)), onMenu_(std::move(onMenu)), pill_(new SectionPill(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(pill_, &QAbstractButton::clicked, this, [this] {
    if (pill_->movable() && onMenu_) onMenu_(task_.id, TaskMenuRequest::Kind::move, pill_->box().rect);
  });
  refresh();
}

void TaskRow::setTask(TaskItem task) {
  // A press on the task this row showed before is no click on the new one.
  if (task.id != task_.id) pressedInMain_ = false;
  task_ = std::move(task);
  refresh();
}

void TaskRow::setOpenMenu(std::optional<TaskMenuRequest::Kind> kind) {
  openMenu_ = kind;
  pill_->setMenuOpen(kind == TaskMenuRequest::Kind::move);
  if (trigger_) trigger_->setMenuOpen(kind == TaskMenuRequest::Kind::actions);
}

bool TaskRow::canTrack() const {
  return canTrack(task_, state_.isTaskRunning(task_.id), state_.trackingEnabled(), state_.suspended());
}

void TaskRow::play() {
  if (state_.isTaskRunning(task_.id)) {
    state_.toggleTracking();
    return;
  }
  const std::optional<std::int64_t> project = state_.selectedProjectId();
  if (!project) return;
  state_.playPause(*project, task_.id);
  // A turn later, when the tracked task is set, the auto-move check sees it.
  MainExecutor::post([weak = state_.weak_from_this(), task = task_] {
    if (const std::shared_ptr<AppState> state = weak.lock()) state->maybeAutoProgress(task);
  });
}

void TaskRow::refresh() {
  applyRunning(state_.isTaskRunning(task_.id));
  tile_ = tile(task_, running_, state_.trackingEnabled(), state_.suspended());
  title_ = oneLine(QString::fromStdString(task_.title));
  updateChildren();
  layoutChildren();
  update();
}

void TaskRow::applyRunning(bool running) {
  if (time_ && running == running_) return;
  running_ = running;
  delete time_;
  if (running) {
    // The row's task, not the one it showed when the clock text was made.
    time_ = new LiveRowTime(state_.clock(), [this] { return state_.taskTime(task_.id); }, this);
  } else {
    time_ = new StaticTimeText(this);
  }
  time_->setFont(timeFont());
  time_->setColor(Theme::gray900);
  time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time_->setToolTip(QStringLiteral("Tracked time"));
  time_->show();
}

void TaskRow::updateChildren() {
  if (auto* fixed = dynamic_cast<StaticTimeText*>(time_)) {
    fixed->setText(QString::fromStdString(AppState::formatShort(state_.taskTime(task_.id))));
  }
  const std::optional<TaskSection> section = task_.archived ? std::nullopt : state_.sectionOf(task_);
  pill_->setVisible(section.has_value());
  if (section) {
    const bool movable = !task_.offline && state_.sections().size() >= 2;
    pill_->setSection(QString::fromStdString(section->name), movable);
  }
  const bool wantsRestore = task_.archived && state_.canManageTasks();
  if (wantsRestore && !restore_) {
    restore_ = new RestoreButton([this] { spawn(state_.unarchiveTask(task_)); }, this);
    restore_->show();
  } else if (!wantsRestore && restore_) {
    delete restore_;
    restore_ = nullptr;
  }
  const bool wantsTrigger = !task_.archived && !task_.offline;
  if (wantsTrigger && !trigger_) {
    trigger_ = new MenuTrigger(this);
    connect(trigger_, &QAbstractButton::clicked, this, [this] {
      if (onMenu_) onMenu_(task_.id, TaskMenuRequest::Kind::actions, trigger_->box().rect);
    });
    trigger_->show();
  } else if (!wantsTrigger && trigger_) {
    delete trigger_;
    trigger_ = nullptr;
  }
  const bool wantsGap = !task_.archived && task_.offline;
  if (wantsGap && !offlineGap_) {
    offlineGap_ = new QWidget(this);
    offlineGap_->setFixedSize(MenuTrigger::side, MenuTrigger::side);
    offlineGap_->show();
  } else if (!wantsGap && offlineGap_) {
    delete offlineGap_;
    offlineGap_ = nullptr;
  }
  setOpenMenu(openMenu_);
}

int TaskRow::titleLineHeight() { return static_cast<int>(std::ceil(QFontMetricsF(titleFont()).height())); }

int TaskRow::heightFor(Parts parts) {
  int column = titleLineHeight();
  if (parts.pill) column += pillGap + SectionPill::pillHeight;
  int content = std::max(column, tileSide);
  if (parts.restore) content = std::max(content, RestoreButton::buttonHeight);
  return std::max(minimumHeight, verticalPadding + content + verticalPadding);
}

TaskRow::Parts TaskRow::partsFor(const AppState& state, const TaskItem& task) {
  // Every task of a project with sections has one, shown in the pill.
  return {.pill = !task.archived && !state.sections().empty(), .restore = task.archived && state.canManageTasks()};
}

QSize TaskRow::sizeHint() const {
  return {320, heightFor({.pill = !pill_->isHidden(), .restore = restore_ != nullptr})};
}

QSize TaskRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void TaskRow::resizeEvent(QResizeEvent*) { layoutChildren(); }

void TaskRow::layoutChildren() {
  const int height = sizeHint().height();
  if (this->height() != height) setFixedHeight(height);
  const int middle = height / 2;
  int right = width() - sidePadding;
  QWidget* trailing = trigger_ ? static_cast<QWidget*>(trigger_) : offlineGap_;
  if (trailing) {
    trailing->setGeometry(right - MenuTrigger::side, middle - MenuTrigger::side / 2, MenuTrigger::side,
                          MenuTrigger::side);
    right -= MenuTrigger::side + itemSpacing;
  }
  const int timeHeight = time_->sizeHint().height();
  time_->setGeometry(right - timeWidth, middle - timeHeight / 2, timeWidth, timeHeight);
  right -= timeWidth + itemSpacing;
  if (restore_) {
    const QSize hint = restore_->sizeHint();
    restore_->setGeometry(right - hint.width(), middle - hint.height() / 2, hint.width(), hint.height());
    right -= hint.width() + itemSpacing;
  }
  mainBlock_ = QRect(sidePadding, 0, std::max(0, right - sidePadding), height);

  const int columnLeft = sidePadding + tileSide + blockSpacing;
  const int columnWidth = std::max(0, right - columnLeft);
  const int lineHeight = titleLineHeight();
  const int column = lineHeight + (pill_->isHidden() ? 0 : pillGap + SectionPill::pillHeight);
  const int top = middle - column / 2;
  titleRect_ = QRect(columnLeft, top, columnWidth, lineHeight);
  if (!pill_->isHidden()) {
    const int pillWidth = std::min(pill_->sizeHint().width(), columnWidth + pillInset);
    pill_->setGeometry(columnLeft - pillInset, top + lineHeight + pillGap, pillWidth, SectionPill::pillHeight);
  }
}

QRect TaskRow::tileRect() const { return {sidePadding, height() / 2 - tileSide / 2, tileSide, tileSide}; }

QRect TaskRow::titleRect() const { return titleRect_; }

QString TaskRow::toolTipAt(const QPoint& pos) const {
  if (tileRect().contains(pos)) return tile_.toolTip;
  // Worked out when asked for: the local time costs a look at the zone,
  // too much for every row a list refresh rebinds.
  if (titleRect_.contains(pos)) return createdHint(task_.createdAt);
  return {};
}

bool TaskRow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = toolTipAt(help->pos());
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), tip, this);
    }
    return true;
  }
  return QWidget::event(event);
}

void TaskRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  painter.setPen(Qt::NoPen);
  if (running_) {
    painter.setBrush(Theme::orange50);
    painter.drawRoundedRect(bounds, 10, 10);
  } else {
    if (hover_) painter.fillRect(bounds, Theme::gray50);
    painter.fillRect(QRectF(0, bounds.height() - 1, bounds.width(), 1), Theme::gray100);
  }

  // The tile.
  const QRectF tile = tileRect();
  painter.save();
  painter.setOpacity(tile_.opacity);
  painter.setBrush(tile_.fill);
  painter.drawRoundedRect(tile, 4, 4);
  painter.setPen(QPen(tile_.stroke, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(tile.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  LucideIcon::paint(painter, *tile_.icon, tile.center() - QPointF(tileIcon / 2.0, tileIcon / 2.0), tileIcon,
                    tile_.iconColor);
  painter.restore();

  // The title, then the offline marker right after it.
  const QFontMetricsF metrics(titleFont());
  const int marker = task_.offline ? titleSpacing + offlineMarkerSize().width() : 0;
  const double room = std::max(0, titleRect_.width() - marker);
  const QString shown = metrics.elidedText(title_, Qt::ElideRight, room);
  const double shownWidth = metrics.horizontalAdvance(shown);
  const bool done = task_.done();
  painter.setFont(titleFont());
  painter.setPen(done ? Theme::gray400 : Theme::gray900);
  painter.drawText(QRectF(titleRect_.left(), titleRect_.top(), room, titleRect_.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  if (done) {
    const double y = titleRect_.top() + titleRect_.height() / 2.0 + 0.5;
    painter.setPen(QPen(Theme::gray300, 1));
    painter.drawLine(QPointF(titleRect_.left(), y), QPointF(titleRect_.left() + shownWidth, y));
  }
  if (task_.offline) {
    const QSize size = offlineMarkerSize();
    const QRectF box(titleRect_.left() + shownWidth + titleSpacing, titleRect_.center().y() + 0.5 - size.height() / 2.0,
                     size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(offlineYellow);
    painter.drawRoundedRect(box, 4, 4);
    LucideIcon::paint(painter, LucideIcon::wifiOff(), box.topLeft() + QPointF(5, 2), 12, Theme::gray900);
  }
}

void TaskRow::enterEvent(QEnterEvent* event) {
  hover_ = true;
  update();
  QWidget::enterEvent(event);
}

void TaskRow::leaveEvent(QEvent* event) {
  hover_ = false;
  update();
  QWidget::leaveEvent(event);
}

void TaskRow::mousePressEvent(QMouseEvent* event) {
  pressedInMain_ = event->button() == Qt::LeftButton && mainBlock_.contains(event->position().toPoint());
  event->accept();
}

void TaskRow::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressedInMain_ && mainBlock_.contains(event->position().toPoint());
  pressedInMain_ = false;
  if (click && canTrack()) play();
  event->accept();
}

}  // namespace halvora
