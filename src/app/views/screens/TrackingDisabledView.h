#pragma once

#include <QWidget>

class QLabel;

namespace halvora {

class NoTrackingGlyph;

// Shown in place of the sidebar's content or the whole task panel while the
// server has switched time tracking off for the user: the crossed-out clock,
// a title and what to do. The texts wrap to the width offered and are never
// cut.
class TrackingDisabledView : public QWidget {
 public:
  explicit TrackingDisabledView(bool fromSidebar, QWidget* parent = nullptr);

  NoTrackingGlyph* glyph() const { return glyph_; }
  QLabel* title() const { return title_; }
  QLabel* message() const { return message_; }

 private:
  NoTrackingGlyph* glyph_;
  QLabel* title_;
  QLabel* message_;
};

}  // namespace halvora
