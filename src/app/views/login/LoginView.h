#pragma once

#include <QWidget>

#include "app/views/login/LoginFormState.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;

namespace halvora {

class AppState;
class ForgotPasswordLink;
class HeaderBar;
class LoginButton;
class LoginErrorBox;
class LoginField;
class PasswordEyeButton;
class ShellSeam;
class StateBinder;

// The sign-in screen shown while nobody is signed in: the header without
// maximise, then a 420-wide card with the logo, the e-mail and password
// fields, the error of the last attempt and the Login button. It only hands
// the typed texts to the state object's login and mirrors its progress; the
// typed texts, the show-password switch and the focus are its own.
class LoginView : public QWidget {
 public:
  static constexpr int columnWidth = 450;
  static constexpr int cardWidth = 420;
  static constexpr int minimumCardRegion = 604;

  LoginView(AppState& state, ShellSeam& shell, QWidget* parent = nullptr);

  // Reads the state again: busy look and the error box.
  void refresh();
  // Hands the typed e-mail, trimmed of blanks, and the password as typed to
  // the login; nothing while busy or with either one empty.
  void submit();

  // The form as typed: texts, show-password, which field has the focus.
  LoginFormState form() const;

  HeaderBar* header() const { return header_; }
  QWidget* card() const { return card_; }
  QLabel* logo() const { return logo_; }
  LoginErrorBox* errorBox() const { return errorBox_; }
  LoginField* emailRow() const { return emailRow_; }
  LoginField* passwordRow() const { return passwordRow_; }
  QLineEdit* emailField() const { return email_; }
  QLineEdit* passwordField() const { return password_; }
  PasswordEyeButton* eyeButton() const { return eye_; }
  ForgotPasswordLink* forgotLink() const { return forgot_; }
  LoginButton* loginButton() const { return login_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeCard(ShellSeam& shell);
  void toggleShowPassword();

  AppState& state_;
  StateBinder* binder_;
  HeaderBar* header_;
  QWidget* card_ = nullptr;
  QLabel* logo_ = nullptr;
  LoginErrorBox* errorBox_ = nullptr;
  QWidget* errorGap_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  LoginField* emailRow_ = nullptr;
  LoginField* passwordRow_ = nullptr;
  PasswordEyeButton* eye_ = nullptr;
  ForgotPasswordLink* forgot_ = nullptr;
  LoginButton* login_ = nullptr;
  bool showPassword_ = false;
  bool focusAsked_ = false;
};

}  // namespace halvora
