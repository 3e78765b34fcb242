#pragma once

#include <QWidget>

#include "app/state/PermissionKind.h"

namespace halvora {

class AppState;
class TextButton;
class WrappingText;

// The warning card of one missing system permission: an orange badge with a
// warning triangle, the title (at most two lines), the explanation and
// "Open System Settings". It has no close button: it goes when the
// permission is no longer missing. Its shadow is painted by the stack.
class PermissionBanner : public QWidget {
 public:
  PermissionBanner(AppState& state, PermissionKind kind, QWidget* parent = nullptr);

  PermissionKind kind() const { return kind_; }
  WrappingText* titleText() const { return title_; }
  WrappingText* bodyText() const { return body_; }
  TextButton* settingsButton() const { return settings_; }
  QRect badgeRect() const { return badge_->geometry(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PermissionKind kind_;
  QWidget* badge_;
  WrappingText* title_;
  WrappingText* body_;
  TextButton* settings_;
};

}  // namespace halvora
