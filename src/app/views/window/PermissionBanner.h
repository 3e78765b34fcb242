#pragma once

#include <QWidget>

#include "app/state/PermissionKind.h"

namespace halvora {

class WrappingText;

// The warning card of one missing system permission: an orange badge with a
// warning triangle, the title (at most two lines) and the explanation. It
// has no button: this desktop has no settings page to open for it, and it
// goes when the permission is no longer missing. Its shadow is painted by
// the stack.
class PermissionBanner : public QWidget {
 public:
  explicit PermissionBanner(PermissionKind kind, QWidget* parent = nullptr);

  PermissionKind kind() const { return kind_; }
  WrappingText* titleText() const { return title_; }
  WrappingText* bodyText() const { return body_; }
  QRect badgeRect() const { return badge_->geometry(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PermissionKind kind_;
  QWidget* badge_;
  WrappingText* title_;
  WrappingText* body_;
};

}  // namespace halvora
