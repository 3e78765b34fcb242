#include "app/views/tasks/StaticTimeText.h"

namespace halvora {

void StaticTimeText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

}  // namespace halvora
