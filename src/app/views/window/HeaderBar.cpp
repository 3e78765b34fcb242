#include "app/views/window/HeaderBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <cmath>

#include "app/state/AppState.h"
#include "app/state/ShellSeam.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/screens/BrandImage.h"
#include "app/views/window/HeaderButton.h"

namespace halvora {

namespace {

QLabel* makeLogo(QWidget* parent) {
  auto* logo = new QLabel(parent);
  logo->setTextFormat(Qt::PlainText);
  if (const auto& image = BrandImage::logoLight()) {
    const double scale = image->height() > 0 ? 22.0 / image->height() : 1;
    logo->setPixmap(QPixmap::fromImage(image->scaled(static_cast<int>(std::round(image->width() * scale)), 22,
                                                     Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    logo->setFixedHeight(22);
  } else {
    logo->setText(QStringLiteral("Halvora"));
    logo->setFont(AppFont::inter(18, AppFont::W::extrabold));
    QPalette palette = logo->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    logo->setPalette(palette);
  }
  return logo;
}

}  // namespace

HeaderBar::HeaderBar(AppState& state, ShellSeam& shell, bool showMaximize, QWidget* parent)
    : QWidget(parent),
      state_(state),
      binder_(new StateBinder(state, this)),
      logo_(makeLogo(this)),
      settings_(new HeaderButton(LucideIcon::settings(), QStringLiteral("Settings"), this)),
      minimize_(new HeaderButton(LucideIcon::minus(), QStringLiteral("Minimize"), this)),
      close_(new HeaderButton(LucideIcon::x(), QStringLiteral("Close"), this)) {
  setFixedHeight(barHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(20);
  row->addWidget(logo_, 0, Qt::AlignVCenter);
  row->addStretch();
  row->addWidget(settings_);
  row->addWidget(minimize_);
  if (showMaximize) {
    maximize_ = new HeaderButton(LucideIcon::maximize(), QStringLiteral("Maximize"), this);
    row->addWidget(maximize_);
    connect(maximize_, &QAbstractButton::clicked, this, [this] { state_.toggleMaximized(); });
  }
  row->addWidget(close_);

  connect(settings_, &QAbstractButton::clicked, this, [&shell] { shell.openWindow("settings"); });
  connect(minimize_, &QAbstractButton::clicked, this, [&shell] { shell.miniaturizeKeyWindow(); });
  connect(close_, &QAbstractButton::clicked, this, [&shell] { shell.closeKeyWindow(); });
  connect(binder_, &StateBinder::refreshed, this, &HeaderBar::refresh);
  refresh();
}

void HeaderBar::refresh() {
  if (maximize_) maximize_->setToolTip(state_.isMaximized() ? QStringLiteral("Restore") : QStringLiteral("Maximize"));
}

void HeaderBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Theme::orange);
}

// The window has no system title bar, so the header is where it is dragged.
void HeaderBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (QWindow* handle = window()->windowHandle()) {
      handle->startSystemMove();
      event->accept();
      return;
    }
  }
  QWidget::mousePressEvent(event);
}

}  // namespace halvora
