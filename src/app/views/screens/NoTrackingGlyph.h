#pragma once

#include <QWidget>

namespace halvora {

// A crossed-out clock drawn into whatever size it is given: every length
// follows the width, only the centre's height follows the height.
class NoTrackingGlyph : public QWidget {
 public:
  explicit NoTrackingGlyph(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvora
