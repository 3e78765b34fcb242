#pragma once

#include <QString>
#include <functional>

#include "app/views/kit/HoverButton.h"

namespace halvora {

// An answer button of the auto-move prompt: orange filled when primary,
// white with an orange border otherwise.
class PromptButton : public HoverButton {
 public:
  PromptButton(const QString& title, bool primary, std::function<void()> action, QWidget* parent = nullptr);

  bool primary() const { return primary_; }
  QColor fill() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  bool primary_;
};

}  // namespace halvora
