#include "app/views/sidebar/ProjectRow.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>
#include <array>
#include <cmath>

#include "app/state/AppState.h"
#include "app/views/LiveRowTime.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/TabularDigits.h"
#include "app/views/kit/Theme.h"
#include "app/views/sidebar/ProjectIconLoader.h"
#include "app/views/sidebar/WorkingBadge.h"

namespace halvora {
namespace {

constexpr int padX = 11;
constexpr int padY = 8;
constexpr int spacing = 12;
constexpr int minSpacer = 8;
constexpr double textSize = 17.6;
const QPoint badgeOffset(14, -10);
const QString timeTip = QStringLiteral("Tracked time on this project");

const std::array<QColor, 7> fallbackColors = {
    QColor::fromRgb(0xFF, 0x6A, 0x00), QColor::fromRgb(0x63, 0x66, 0xF1), QColor::fromRgb(0x10, 0xB9, 0x81),
    QColor::fromRgb(0xEF, 0x44, 0x44), QColor::fromRgb(0xF5, 0x9E, 0x0B), QColor::fromRgb(0x8B, 0x5C, 0xF6),
    QColor::fromRgb(0x06, 0xB6, 0xD4)};

std::optional<QColor> colorOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Theme::fromHexString(QString::fromStdString(*text));
}

QColor withAlpha(QColor color, float alpha) {
  color.setAlphaF(alpha);
  return color;
}

// Ends of the user-perceived characters of `text`, in order.
std::vector<qsizetype> graphemeEnds(const QString& text, std::size_t limit) {
  std::vector<qsizetype> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  while (ends.size() < limit) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) break;
    ends.push_back(next);
  }
  return ends;
}

}  // namespace

ProjectRow::ProjectRow(AppState& state, ProjectItem project, ProjectIconLoader& icons, QWidget* parent)
    : QWidget(parent), state_(state), project_(std::move(project)), icons_(icons) {
  name_ = QString::fromStdString(project_.name);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setMinimumHeight(minHeight);
  fetchIcon();
  refresh();
}

ProjectRow::~ProjectRow() { delete badge_.data(); }

void ProjectRow::setProject(ProjectItem project) {
  const bool newAddress = project.iconURL != project_.iconURL;
  project_ = std::move(project);
  name_ = QString::fromStdString(project_.name);
  if (newAddress) {
    icon_ = QImage();
    fetchIcon();
  }
  refresh();
}

void ProjectRow::fetchIcon() {
  if (!project_.iconURL || project_.iconURL->empty()) return;
  const auto url = iconURL(*project_.iconURL);
  if (!url) return;
  icons_.fetch(*url, *this, [this, address = project_.iconURL](const QImage& image) {
    if (project_.iconURL != address) return;  // the project has another picture by now
    icon_ = image;
    update(thumbRect());
  });
}

void ProjectRow::refresh() {
  running_ = state_.isProjectRunning(project_.id);
  highlighted_ = state_.selectedProjectId() == project_.id || running_;
  if (running_ && !liveTime_) {
    liveTime_ = new LiveRowTime(
        state_.clock(), [state = &state_, id = project_.id] { return state->projectTime(id); }, this);
    liveTime_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    liveTime_->setToolTip(timeTip);
    liveTime_->show();
  } else if (!running_ && liveTime_) {
    delete liveTime_;
    liveTime_ = nullptr;
  }
  if (running_ && !badge_ && parentWidget()) {
    badge_ = new WorkingBadge(parentWidget());
    badge_->show();
  } else if (!running_ && badge_) {
    delete badge_.data();
  }
  if (liveTime_) {
    liveTime_->setScaledFont(timeFont());
    liveTime_->setColor(textColor());
  }
  placeChildren();
  update();
}

void ProjectRow::placeChildren() {
  if (liveTime_) liveTime_->setGeometry(timeRect());
  if (badge_) {
    badge_->move(pos() + badgeOffset);
    badge_->raise();
  }
}

std::optional<QUrl> ProjectRow::iconURL(const std::string& text) {
  const QString raw = QString::fromStdString(text);
  const QUrl url(raw, QUrl::StrictMode);
  if (url.isValid()) return url;
  // The characters a query may hold as they are; everything else escaped.
  const QByteArray encoded = QUrl::toPercentEncoding(raw, "!$&'()*+,-./:;=?@_~");
  const QUrl fallback(QString::fromLatin1(encoded), QUrl::StrictMode);
  if (fallback.isValid()) return fallback;
  return std::nullopt;
}

QColor ProjectRow::fallbackColor(std::int64_t id) {
  // The remainder's sign follows the id; its magnitude is |id| mod 7, with
  // no absolute value of the smallest id taken.
  const std::int64_t remainder = id % 7;
  return fallbackColors[static_cast<std::size_t>(remainder < 0 ? -remainder : remainder)];
}

QColor ProjectRow::bgColor(const ProjectItem& project) {
  return colorOf(project.colorBg).value_or(fallbackColor(project.id));
}

QColor ProjectRow::letterColor(const ProjectItem& project) {
  const auto text = colorOf(project.colorText);
  if (colorOf(project.colorBg) && text) return *text;
  return Qt::white;
}

QString ProjectRow::initial(const QString& name) {
  const auto ends = graphemeEnds(name, 1);
  if (ends.empty()) return {};
  return name.left(ends.front()).toUpper();
}

QString ProjectRow::displayName(const QString& name) {
  const auto ends = graphemeEnds(name, nameLimit + 1);
  if (ends.size() <= static_cast<std::size_t>(nameLimit)) return name;
  return name.left(ends[nameLimit - 1]) + QStringLiteral("...");
}

QString ProjectRow::timeText() const {
  if (running_) return {};
  return QString::fromStdString(AppState::formatShort(state_.projectTime(project_.id)));
}

QColor ProjectRow::textColor() const { return highlighted_ || hover_ ? Theme::orange : Theme::gray950; }

ScaledFont ProjectRow::nameFont() const {
  return ScaledFont(textSize, highlighted_ ? AppFont::W::bold : AppFont::W::regular);
}

ScaledFont ProjectRow::timeFont() const {
  return ScaledFont(textSize, highlighted_ ? AppFont::W::bold : AppFont::W::medium);
}

int ProjectRow::timeWidth() const {
  const QString text = running_ && liveTime_ ? liveTime_->text() : timeText();
  const ScaledFont font = timeFont();
  return static_cast<int>(std::ceil(tabularDigitsWidth(font.font(), text) * font.scale()));
}

QRect ProjectRow::thumbRect() const { return {padX, (height() - thumbSize) / 2, thumbSize, thumbSize}; }

QRect ProjectRow::timeRect() const {
  // A live time keeps room for a wider text than it shows now, so its
  // growth from second to second never needs a new layout.
  const int width = running_ ? timeWidth() + 40 : timeWidth();
  return {this->width() - padX - width, padY, width, height() - 2 * padY};
}

QRect ProjectRow::nameRect() const {
  const int left = padX + thumbSize + spacing;
  const int right = width() - padX - timeWidth() - minSpacer;
  return {left, padY, std::max(0, right - left), height() - 2 * padY};
}

QSize ProjectRow::sizeHint() const { return {400, minHeight}; }
QSize ProjectRow::minimumSizeHint() const { return {padX * 2 + thumbSize, minHeight}; }

bool ProjectRow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (nameRect().contains(help->pos())) {
      // Tooltips guess between text and markup; this is markup that shows
      // the name's characters as they are, tags included.
      QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(name_, Qt::WhiteSpaceNormal), this, nameRect());
    } else if (!running_ && timeRect().contains(help->pos())) {
      QToolTip::showText(help->globalPos(), timeTip, this, timeRect());
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

void ProjectRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = QRectF(rect());

  // Background and the running row's border.
  const double radius = running_ ? 8 : 4;
  QColor fill = Qt::transparent;
  if (highlighted_) {
    fill = Theme::orange50;
  } else if (hover_) {
    fill = withAlpha(Theme::orange, 0.05f);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(bounds, radius, radius);
  if (running_) {
    painter.setPen(QPen(withAlpha(Theme::badgeOrange, 0.25f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  } else {
    painter.fillRect(QRectF(0, bounds.height() - 1, bounds.width(), 1), Theme::gray100);
  }

  // Thumbnail: the picture over the colour, else the initial.
  const QRectF thumb = thumbRect();
  QPainterPath clip;
  clip.addRoundedRect(thumb, 4, 4);
  painter.setPen(Qt::NoPen);
  painter.fillPath(clip, bgColor(project_));
  if (!icon_.isNull()) {
    painter.save();
    painter.setClipPath(clip);
    const QSizeF fitted = QSizeF(icon_.size()).scaled(thumb.size(), Qt::KeepAspectRatio);
    const QRectF target(thumb.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, icon_);
    painter.restore();
  } else {
    painter.setFont(AppFont::inter(18, AppFont::W::medium));
    painter.setPen(letterColor(project_));
    painter.drawText(thumb, Qt::AlignCenter | Qt::TextSingleLine, initial(name_));
  }

  // Name, one line, cut at the name rectangle.
  painter.setPen(textColor());
  painter.save();
  painter.setClipRect(nameRect());
  nameFont().paint(painter, nameRect(), [&](const QRectF& box) {
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, displayName(name_));
  });
  painter.restore();

  if (!running_) {
    const ScaledFont font = timeFont();
    font.paint(painter, timeRect(), [&](const QRectF& box) {
      paintTabularDigits(painter, font.font(), box, Qt::AlignRight | Qt::AlignVCenter, timeText());
    });
  }
}

void ProjectRow::enterEvent(QEnterEvent* event) {
  hover_ = true;
  refresh();
  QWidget::enterEvent(event);
}

void ProjectRow::leaveEvent(QEvent* event) {
  hover_ = false;
  refresh();
  QWidget::leaveEvent(event);
}

void ProjectRow::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void ProjectRow::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) state_.selectProject(project_.id);
}

void ProjectRow::moveEvent(QMoveEvent* event) {
  placeChildren();
  QWidget::moveEvent(event);
}

void ProjectRow::resizeEvent(QResizeEvent* event) {
  placeChildren();
  QWidget::resizeEvent(event);
}

}  // namespace halvora
