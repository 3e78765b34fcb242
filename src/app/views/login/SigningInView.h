#pragma once

#include <QLabel>

namespace halvora {

// What the main window shows while the stored session is still being read
// at start: "Signing in…" centred in the secondary text colour, neither the
// login form (the user may well be signed in) nor the dashboard. It is as
// high as the login window, so the window opens at the size it keeps when
// the login form follows.
class SigningInView : public QLabel {
 public:
  explicit SigningInView(QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
};

}  // namespace halvora
