#include "app/views/login/LoginView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/state/AppStateFixture.h"
#include "app/views/LogoBundle.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"
#include "app/views/login/ForgotPasswordLink.h"
#include "app/views/login/LoginButton.h"
#include "app/views/login/LoginErrorBox.h"
#include "app/views/login/LoginField.h"
#include "app/views/login/PasswordEyeButton.h"
#include "app/views/window/HeaderBar.h"
#include "core/config/AppConfig.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class LoginViewTest : public AppStateFixture {
 protected:
  void SetUp() override {
    make();
    fake.log.clear();
  }
  // The login calls made so far, with the passwords they carried.
  std::vector<std::pair<std::string, std::string>> logins() {
    std::vector<std::pair<std::string, std::string>> made;
    std::size_t next = 0;
    for (const std::string& call : calls()) {
      if (call.starts_with("login(")) made.emplace_back(call, fake.loginPasswords.at(next++));
    }
    return made;
  }
  // Shows the view as the window would, with its deferred first focus.
  void present(LoginView& view) {
    view.resize(450, 720);
    view.show();
    view.activateWindow();
    QApplication::setActiveWindow(&view);
    QApplication::processEvents();
  }
};

TEST_F(LoginViewTest, SubmitTrimsBlanksSendsThePasswordAsTypedAndIgnoresEmptyOrBusy) {
  const struct {
    QString email, password;
    bool busy;
    std::vector<std::pair<std::string, std::string>> sent;
  } cases[] = {
      {"  a@b.c ", "pw", false, {{"login(a@b.c)", "pw"}}},
      {"\ta@b.c\t", "pw", false, {{"login(a@b.c)", "pw"}}},
      {" \t  \t", "pw", false, {}},
      {"a@b.c", "", false, {}},
      {"", "", false, {}},
      {"a@b.c", "   ", false, {{"login(a@b.c)", "   "}}},
      {"a@b.c", " pw ", false, {{"login(a@b.c)", " pw "}}},
      {"a@b.c", "pw", true, {}},
  };
  for (const auto& c : cases) {
    fake.loginPasswords.clear();
    state->isBusy.set(c.busy);
    LoginView view(*state, fake);
    view.emailField()->setText(c.email);
    view.passwordField()->setText(c.password);
    view.submit();
    run();
    EXPECT_EQ(logins(), c.sent) << c.email.toStdString() << "|" << c.password.toStdString();
    EXPECT_EQ(view.emailField()->text(), c.email);  // the field keeps what was typed
    state->isBusy.set(false);
  }
}

TEST_F(LoginViewTest, ReturnMovesTheFocusThenSubmits) {
  LoginView view(*state, fake);
  EXPECT_FALSE(view.form().focused);
  present(view);
  EXPECT_EQ(view.form().focused, LoginFormState::Field::email);

  QTest::keyClicks(view.emailField(), "ada@example.com");
  QTest::keyClick(view.emailField(), Qt::Key_Return);
  run();
  EXPECT_EQ(view.form().focused, LoginFormState::Field::password);
  EXPECT_TRUE(logins().empty());
  QTest::keyClicks(view.passwordField(), "secret");
  QTest::keyClick(view.passwordField(), Qt::Key_Return);
  run();
  EXPECT_EQ(logins(), (std::vector<std::pair<std::string, std::string>>{{"login(ada@example.com)", "secret"}}));
}

TEST_F(LoginViewTest, TheEyeKeepsTextAndFocusAndSwapsItsIcon) {
  LoginView view(*state, fake);
  present(view);
  view.passwordField()->setFocus();
  QTest::keyClicks(view.passwordField(), "s3cret");
  EXPECT_EQ(view.eyeButton()->color(), Theme::orange);
  EXPECT_EQ(view.passwordRow()->focused(), true);

  QTest::mouseClick(view.eyeButton(), Qt::LeftButton);
  EXPECT_TRUE(view.form().showPassword);
  EXPECT_TRUE(view.eyeButton()->shown());
  EXPECT_EQ(view.passwordField()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(view.form().password, "s3cret");
  EXPECT_EQ(view.form().focused, LoginFormState::Field::password);
  QTest::mouseClick(view.eyeButton(), Qt::LeftButton);
  EXPECT_EQ(view.passwordField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(view.form().password, "s3cret");
  EXPECT_EQ(view.eyeButton()->toolTip(), "Show / hide password");

  view.emailField()->setFocus();
  EXPECT_EQ(view.eyeButton()->color(), Theme::neutral300);
}

TEST_F(LoginViewTest, IdleWithTheLogoAndItsMeasures) {
  LogoBundle logos;
  LoginView view(*state, fake);
  present(view);
  const QImage image = grabAndSave(view, "login-idle.png");

  EXPECT_EQ(view.header()->height(), 56);
  EXPECT_EQ(view.header()->maximizeButton(), nullptr);
  EXPECT_EQ(view.card()->width(), 420);
  EXPECT_EQ(view.logo()->pixmap().deviceIndependentSize().height(), 32);
  EXPECT_EQ(view.emailRow()->height(), 50);
  EXPECT_EQ(view.passwordRow()->height(), 50);
  EXPECT_EQ(view.loginButton()->height(), 42);
  EXPECT_EQ(view.loginButton()->width(), 420 - 32);
  EXPECT_EQ(view.loginButton()->text(), "Login");
  EXPECT_TRUE(view.loginButton()->isEnabled());
  EXPECT_FALSE(view.errorBox()->isVisible());
  EXPECT_EQ(view.emailField()->placeholderText(), "Please enter your email address");
  EXPECT_EQ(view.passwordField()->placeholderText(), "Please enter your password");
  const QPoint button = view.loginButton()->mapTo(&view, QPoint(4, 4));
  EXPECT_LE(colorDistance(image.pixelColor(button), Theme::orange), 1);
  // The e-mail field has the focus: its border is orange.
  const QPoint emailBorder = view.emailRow()->mapTo(&view, QPoint(100, 0));
  EXPECT_LE(colorDistance(image.pixelColor(emailBorder), Theme::orange), 2);
}

TEST_F(LoginViewTest, WithoutALogoTheOrangeTileWithACheck) {
  LoginView view(*state, fake);
  present(view);
  const QImage image = grabAndSave(view, "login-no-logo.png");
  EXPECT_EQ(view.logo()->pixmap().deviceIndependentSize(), QSizeF(46, 46));
  const QPoint tile = view.logo()->mapTo(&view, QPoint(6, 23));
  EXPECT_LE(colorDistance(image.pixelColor(tile), Theme::orange), 1);
}

TEST_F(LoginViewTest, BusyDimsAndDisablesTheButton) {
  LoginView view(*state, fake);
  present(view);
  view.emailField()->setText("ada@example.com");
  view.passwordField()->setText("secret");
  state->isBusy.set(true);
  QApplication::processEvents();
  const QImage image = grabAndSave(view, "login-busy.png");
  EXPECT_EQ(view.loginButton()->text(), "Logging in...");
  EXPECT_FALSE(view.loginButton()->isEnabled());
  EXPECT_DOUBLE_EQ(view.loginButton()->opacity(), 0.6);
  // Orange at 60 % over white.
  const QColor dimmed = image.pixelColor(view.loginButton()->mapTo(&view, QPoint(4, 4)));
  EXPECT_NEAR(dimmed.green(), 255 - 0.6 * (255 - 106), 3);
  QTest::keyClick(view.passwordField(), Qt::Key_Return);
  run();
  EXPECT_TRUE(logins().empty());
  EXPECT_TRUE(view.passwordField()->isEnabled());  // the fields stay editable
}

TEST_F(LoginViewTest, AFailureShowsItsTextVerbatimUntilTheNextAttempt) {
  LoginView view(*state, fake);
  present(view);
  state->loginError.set("Login failed. <b>Check</b> your credentials.");
  QApplication::processEvents();  // the refresh
  QApplication::processEvents();  // the new layout
  grabAndSave(view, "login-error.png");
  ASSERT_TRUE(view.errorBox()->isVisible());
  EXPECT_EQ(view.errorBox()->message()->text(), "Login failed. <b>Check</b> your credentials.");
  EXPECT_GT(view.emailRow()->mapTo(&view, QPoint()).y(), view.errorBox()->mapTo(&view, QPoint()).y() +
                                                             view.errorBox()->height() + 23);

  view.emailField()->setText("ada@example.com");
  view.passwordField()->setText("secret");
  view.submit();
  run();
  QApplication::processEvents();
  EXPECT_FALSE(view.errorBox()->isVisible());
}

TEST_F(LoginViewTest, ForgotPasswordOpensTheResetPageAndKeepsTheFocus) {
  LoginView view(*state, fake);
  present(view);
  ASSERT_EQ(view.form().focused, LoginFormState::Field::email);
  EXPECT_EQ(view.forgotLink()->focusPolicy(), Qt::NoFocus);
  QTest::mouseClick(view.forgotLink(), Qt::LeftButton);
  EXPECT_EQ(calls(), (Calls{"openUrl(" + AppConfig::dashboardBaseURL() + "/password/reset)"}));
  EXPECT_EQ(view.form().focused, LoginFormState::Field::email);
}

}  // namespace
}  // namespace halvora::test
