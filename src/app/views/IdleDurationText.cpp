#include "app/views/IdleDurationText.h"

#include "app/state/AppState.h"
#include "app/state/IdleClock.h"

namespace halvora {

IdleDurationText::IdleDurationText(IdleClock& clock, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  subscription_ = clock.seconds.subscribe([this](const std::int64_t& seconds) {
    setText(QStringLiteral("You have been inactive for ") + QString::fromStdString(AppState::idleDurationPhrase(seconds)) +
            QStringLiteral("."));
    // An unchanged text would not repaint by itself.
    update();
  });
}

}  // namespace halvora
