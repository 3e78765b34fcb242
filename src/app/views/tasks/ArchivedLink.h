#pragma once

#include "app/views/kit/HoverButton.h"

namespace halvora {

// The switch at the end of the tabs bar between the active and the archived
// list: "Archived" in the active list, "Active tasks" in the archived one.
class ArchivedLink : public HoverButton {
 public:
  explicit ArchivedLink(QWidget* parent = nullptr);

  bool archived() const { return archived_; }
  void setArchived(bool archived);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool archived_ = false;
};

}  // namespace halvora
