#pragma once

#include <QWidget>

class QLabel;

namespace halvora {

class AppState;
class HeaderBar;
class ShellSeam;

// What the main window shows while the stored session is still being read
// at start: the login screen's header (the window is frameless: it is moved
// and closed there) over "Signing in…" centred in the secondary text
// colour; neither the login form (the user may well be signed in) nor the
// dashboard. It is as high as the login window, so the window opens at the
// size it keeps when the login form follows.
class SigningInView : public QWidget {
 public:
  SigningInView(AppState& state, ShellSeam& shell, QWidget* parent = nullptr);

  HeaderBar* header() const { return header_; }
  QLabel* text() const { return text_; }

  QSize minimumSizeHint() const override;

 private:
  HeaderBar* header_;
  QLabel* text_;
};

}  // namespace halvora
