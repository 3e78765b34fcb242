#include "app/views/tasks/AutoMovePromptView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/state/AppState.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "app/views/tasks/AutoMoveQuestion.h"
#include "app/views/tasks/PromptButton.h"
#include "app/views/tasks/PromptDismissButton.h"

namespace halvora {

namespace {

constexpr int dismissPadding = 8;

}  // namespace

AutoMovePromptView::AutoMovePromptView(AppState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      question_(new AutoMoveQuestion(this)),
      remember_(new QCheckBox(QStringLiteral("Remember for next time"), this)),
      keep_(new PromptButton(QStringLiteral("Keep it"), false,
                             [this] { state_.answerAutoMove(false, remember_->isChecked()); }, this)),
      move_(new PromptButton(QStringLiteral("Move it"), true,
                             [this] { state_.answerAutoMove(true, remember_->isChecked()); }, this)),
      dismiss_(new PromptDismissButton(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  remember_->setChecked(true);
  remember_->setFocusPolicy(Qt::NoFocus);
  remember_->setFont(AppFont::inter(12, AppFont::W::regular));
  QPalette palette = remember_->palette();
  palette.setColor(QPalette::WindowText, Theme::orange800);
  remember_->setPalette(palette);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 36, 10);
  column->setSpacing(8);
  column->addWidget(question_);
  auto* answers = new QHBoxLayout;
  answers->setSpacing(12);
  answers->addWidget(remember_);
  answers->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(6);
  buttons->addWidget(keep_);
  buttons->addWidget(move_);
  answers->addLayout(buttons);
  column->addLayout(answers);

  // Dismissing stores no answer: the same question comes back next time.
  connect(dismiss_, &QAbstractButton::clicked, this, [this] {
    if (state_.autoMovePrompt()) state_.autoMovePrompt.set(std::nullopt);
  });
}

void AutoMovePromptView::setPrompt(const AutoMovePrompt& prompt) {
  if (shown_ == prompt) return;
  shown_ = prompt;
  const QColor dot = Theme::fromHexString(QString::fromStdString(prompt.section.hex)).value_or(Theme::gray400);
  question_->setQuestion(QString::fromStdString(prompt.taskTitle), QString::fromStdString(prompt.section.name), dot);
}

bool AutoMovePromptView::remember() const { return remember_->isChecked(); }

void AutoMovePromptView::resizeEvent(QResizeEvent*) {
  dismiss_->move(width() - dismissPadding - dismiss_->width(), dismissPadding);
  dismiss_->raise();
}

void AutoMovePromptView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setBrush(Theme::orange50);
  painter.setPen(QPen(Theme::orange200, 1));
  painter.drawRoundedRect(box, 10, 10);
}

}  // namespace halvora
