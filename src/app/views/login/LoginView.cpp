#include "app/views/login/LoginView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "app/state/AppState.h"
#include "app/views/StateBinder.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"
#include "app/views/login/ForgotPasswordLink.h"
#include "app/views/login/LoginButton.h"
#include "app/views/login/LoginErrorBox.h"
#include "app/views/login/LoginField.h"
#include "app/views/login/PasswordEyeButton.h"
#include "app/views/screens/BrandImage.h"
#include "app/views/window/HeaderBar.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {

namespace {

QLabel* text(const QString& content, AppFont::W weight, double size, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(AppFont::inter(size, weight));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::neutral800);
  label->setPalette(palette);
  return label;
}

// The logo, or where there is none the orange tile with a white check mark.
QPixmap logoPicture(qreal ratio) {
  if (const auto& image = BrandImage::logoDark(); image && image->height() > 0) {
    const int width = static_cast<int>(std::round(image->width() * 32.0 / image->height()));
    QPixmap picture = QPixmap::fromImage(image->scaled(QSize(width, 32) * ratio, Qt::KeepAspectRatio,
                                                       Qt::SmoothTransformation));
    picture.setDevicePixelRatio(ratio);
    return picture;
  }
  QPixmap tile(QSize(46, 46) * ratio);
  tile.setDevicePixelRatio(ratio);
  tile.fill(Qt::transparent);
  QPainter painter(&tile);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::orange);
  painter.drawRoundedRect(QRectF(0, 0, 46, 46), 10, 10);
  LucideIcon::paint(painter, LucideIcon::check(), QPointF(10, 10), 26, Qt::white);
  return tile;
}

// Spaces, tabs and other blanks on one line, never line breaks.
bool isHorizontalBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isHorizontalBlank(text[begin])) ++begin;
  while (end > begin && isHorizontalBlank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

void addWithGap(QVBoxLayout* column, QWidget* widget, int above, int below, Qt::Alignment alignment = {}) {
  if (above) column->addSpacing(above);
  column->addWidget(widget, 0, alignment);
  if (below) column->addSpacing(below);
}

}  // namespace

LoginView::LoginView(AppState& state, ShellSeam& shell, QWidget* parent)
    : QWidget(parent),
      state_(state),
      binder_(new StateBinder(state, this)),
      header_(new HeaderBar(state, shell, false, this)) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // Clicks on the eye or the link pass up to here: the scroll area must not
  // take the focus from the field that has it.
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFixedWidth(columnWidth);
  scroll->setMinimumHeight(minimumCardRegion);
  scroll->viewport()->setAutoFillBackground(false);

  auto* region = new QWidget;
  region->setMinimumHeight(minimumCardRegion);
  auto* centre = new QVBoxLayout(region);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch();
  centre->addWidget(makeCard(shell), 0, Qt::AlignHCenter);
  centre->addStretch();
  scroll->setWidget(region);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(scroll, 1, Qt::AlignHCenter);

  connect(binder_, &StateBinder::refreshed, this, &LoginView::refresh);
  refresh();
}

QWidget* LoginView::makeCard(ShellSeam& shell) {
  card_ = new QWidget;
  card_->setFixedWidth(cardWidth);
  auto* column = new QVBoxLayout(card_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  logo_ = new QLabel(card_);
  logo_->setPixmap(logoPicture(devicePixelRatioF()));
  addWithGap(column, logo_, 0, 0, Qt::AlignHCenter);
  addWithGap(column, text(QStringLiteral("Welcome to Halvora"), AppFont::W::regular, 24, card_), 24, 0,
             Qt::AlignHCenter);
  addWithGap(column, text(QStringLiteral("Please enter your credentials to continue"), AppFont::W::regular, 16, card_),
             2, 24, Qt::AlignHCenter);

  errorBox_ = new LoginErrorBox(card_);
  column->addWidget(errorBox_);
  errorGap_ = new QWidget(card_);
  errorGap_->setFixedHeight(24);
  column->addWidget(errorGap_);

  email_ = new QLineEdit;
  email_->setPlaceholderText(QStringLiteral("Please enter your email address"));
  emailRow_ = new LoginField(email_, 14, 14, card_);
  addWithGap(column, text(QStringLiteral("Email Address"), AppFont::W::semibold, 16, card_), 0, 8);
  addWithGap(column, emailRow_, 0, 16);

  auto* passwordHeader = new QHBoxLayout;
  passwordHeader->setContentsMargins(0, 0, 0, 0);
  passwordHeader->addWidget(text(QStringLiteral("Password"), AppFont::W::semibold, 16, card_));
  passwordHeader->addStretch();
  forgot_ = new ForgotPasswordLink(shell, card_);
  passwordHeader->addWidget(forgot_);
  column->addLayout(passwordHeader);
  column->addSpacing(8);

  password_ = new QLineEdit;
  password_->setPlaceholderText(QStringLiteral("Please enter your password"));
  password_->setEchoMode(QLineEdit::Password);
  passwordRow_ = new LoginField(password_, 14, 10, card_);
  eye_ = new PasswordEyeButton(*password_, passwordRow_);
  passwordRow_->row()->addWidget(eye_);
  addWithGap(column, passwordRow_, 0, 24);

  login_ = new LoginButton(card_);
  column->addWidget(login_);

  connect(email_, &QLineEdit::returnPressed, this, [this] { password_->setFocus(); });
  connect(password_, &QLineEdit::returnPressed, this, &LoginView::submit);
  connect(eye_, &QAbstractButton::clicked, this, &LoginView::toggleShowPassword);
  connect(login_, &QAbstractButton::clicked, this, &LoginView::submit);
  return card_;
}

void LoginView::refresh() {
  login_->setBusy(state_.isBusy());
  const auto& error = state_.loginError();
  if (error) errorBox_->setMessage(QString::fromStdString(*error));
  errorBox_->setVisible(error.has_value());
  errorGap_->setVisible(error.has_value());
}

void LoginView::submit() {
  if (state_.isBusy()) return;
  const QString email = trimBlanks(email_->text());
  if (email.isEmpty()) return;
  const QString password = password_->text();
  if (password.isEmpty()) return;
  spawn(state_.login(email.toStdString(), password.toStdString()));
}

LoginFormState LoginView::form() const {
  LoginFormState form{.email = email_->text(), .password = password_->text(), .showPassword = showPassword_};
  if (email_->hasFocus()) form.focused = LoginFormState::Field::email;
  if (password_->hasFocus()) form.focused = LoginFormState::Field::password;
  return form;
}

void LoginView::toggleShowPassword() {
  showPassword_ = !showPassword_;
  // One field for both looks, so the typed text and the cursor stay.
  password_->setEchoMode(showPassword_ ? QLineEdit::Normal : QLineEdit::Password);
  eye_->setShown(showPassword_);
}

void LoginView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (focusAsked_) return;
  focusAsked_ = true;
  // Once the window is on screen, on the next turn of the event loop.
  QMetaObject::invokeMethod(this, [this] { email_->setFocus(); }, Qt::QueuedConnection);
}

}  // namespace halvora
