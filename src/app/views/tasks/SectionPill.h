#pragma once

#include <QString>

#include "app/views/kit/FrameBox.h"
#include "app/views/kit/HoverButton.h"

namespace halvora {

// The task's board section under its title. While the task can move it is
// a button with a chevron that opens the move menu; otherwise a plain
// label. Its frame in the panel is kept for the menu to open beside it.
class SectionPill : public HoverButton {
 public:
  static constexpr int pillHeight = 20;

  explicit SectionPill(QWidget* parent = nullptr);

  void setSection(const QString& name, bool movable);
  // The move menu of this row is open: the pill stays highlighted.
  void setMenuOpen(bool open);

  const QString& name() const { return name_; }
  bool movable() const { return movable_; }
  bool highlighted() const { return movable_ && (menuOpen_ || hover()); }
  const FrameBox& box() const { return box_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  bool movable_ = false;
  bool menuOpen_ = false;
  FrameBox box_;
};

}  // namespace halvora
