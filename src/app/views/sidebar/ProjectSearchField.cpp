#include "app/views/sidebar/ProjectSearchField.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

#include "app/state/AppState.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/DebouncedTextField.h"
#include "app/views/kit/LucideIcon.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiFieldChrome.h"

namespace halvora {

ProjectSearchField::ProjectSearchField(AppState& state, Executor& main, QWidget* parent)
    : QWidget(parent),
      state_(state),
      field_(new DebouncedTextField(
          {.get = [&state] { return QString::fromStdString(state.projectSearch()); },
           .set = [&state](const QString& text) { state.projectSearch.set(text.toStdString()); }},
          main, Millis(delayMs))),
      chrome_(uiField(field_, this)),
      placeholder_(new QLabel("Search projects", chrome_)) {
  // Only the user focuses the field, with a click: never the window's
  // first focus on showing.
  field_->setFocusPolicy(Qt::ClickFocus);
  field_->setFont(AppFont::inter(14, AppFont::W::regular));
  QPalette palette = field_->palette();
  palette.setColor(QPalette::Text, Theme::gray900);
  field_->setPalette(palette);

  // The hint lies under the see-through field, at the text's own start.
  placeholder_->setTextFormat(Qt::PlainText);
  placeholder_->setFont(AppFont::inter(14, AppFont::W::regular));
  QPalette hint = placeholder_->palette();
  hint.setColor(QPalette::WindowText, Theme::gray400);
  placeholder_->setPalette(hint);
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->stackUnder(field_);
  field_->installEventFilter(this);

  auto* icon = new LucideIcon(LucideIcon::search(), 16, chrome_);
  icon->setColor(Theme::gray400);
  auto* chromeRow = static_cast<QHBoxLayout*>(chrome_->layout());
  chromeRow->setSpacing(8);
  chromeRow->insertWidget(0, icon, 0, Qt::AlignVCenter);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(chrome_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  refresh();
}

bool ProjectSearchField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    // QLineEdit starts its text two pixels in from its margins.
    placeholder_->setGeometry(field_->geometry().adjusted(field_->textMargins().left() + 2, 0, 0, 0));
  }
  return QWidget::eventFilter(watched, event);
}

void ProjectSearchField::refresh() {
  // The state announces every write, of any value: only a change of the
  // search itself replaces what the user is typing (and drops its waiting
  // write).
  const std::string& stored = state_.projectSearch();
  if (stored != lastSearch_) {
    lastSearch_ = stored;
    field_->valueChanged(QString::fromStdString(stored));
  }
  placeholder_->setVisible(stored.empty());
}

}  // namespace halvora
