#pragma once

#include "app/views/TimeText.h"

namespace halvora {

// A row's tracked time while its task is not running: a fixed text that
// only the owner changes, so the clock never repaints it.
class StaticTimeText : public TimeText {
 public:
  using TimeText::TimeText;

  QString text() const override { return text_; }
  void setText(const QString& text);

 private:
  QString text_;
};

}  // namespace halvora
