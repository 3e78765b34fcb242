#include "app/views/sidebar/SidebarFooter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/state/AppStateFixture.h"
#include "app/views/kit/TextButton.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "app/views/kit/WrappingText.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class SidebarFooterTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    host.resize(440, 120);
    fillBackground(host, Qt::white);
  }
  SidebarFooter& footer() {
    if (!footer_) {
      footer_ = new SidebarFooter(*state, &host);
      footer_->setGeometry(8, 8, 424, footer_->sizeHint().height());
      host.show();
      QApplication::processEvents();
    }
    return *footer_;
  }
  // The state's writes reach the footer on the next turn.
  void settle() {
    run();
    QApplication::processEvents();
  }
  std::size_t count(const Calls& calls, const std::string& call) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }
  // Picks a button of the open confirmation.
  void answer(const QString& label) {
    QMessageBox* box = footer().confirmation();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* button : box->buttons())
      if (button->text() == label) button->click();
    QApplication::processEvents();
  }

  QWidget host;
  SidebarFooter* footer_ = nullptr;
};

TEST_F(SidebarFooterTest, ButtonsTooltipsAndEnablingFollowTheState) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> set;
    bool logoutEnabled;
    const char* logoutTip;
    bool refreshEnabled;
    const char* refreshTip;
    bool expandShown;
    const char* expandTip;
  };
  const Case cases[] = {
      {"at rest", [](AppState&) {}, true, "Log out", true, "Refresh projects and tasks", true, "Expand window"},
      {"logging out", [](AppState& s) { s.isLoggingOut.set(true); }, false, "Syncing before logout…", true,
       "Refresh projects and tasks", true, "Expand window"},
      {"refreshing", [](AppState& s) { s.isRefreshing.set(true); }, true, "Log out", false, "Refreshing…", true,
       "Expand window"},
      {"tracking disabled", [](AppState& s) { s.trackingEnabled.set(false); }, true, "Log out", true,
       "Refresh projects and tasks", false, "Expand window"},
      {"suspended", [](AppState& s) { s.suspended.set(true); }, true, "Log out", true, "Refresh projects and tasks",
       false, "Expand window"},
      {"expanded", [](AppState& s) { s.isExpanded.set(true); }, true, "Log out", true, "Refresh projects and tasks",
       true, "Compact window"},
  };
  SidebarFooter& shown = footer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state->isLoggingOut.set(false);
    state->isRefreshing.set(false);
    state->trackingEnabled.set(true);
    state->suspended.set(false);
    state->isExpanded.set(false);
    c.set(*state);
    settle();
    EXPECT_EQ(shown.logoutButton()->isEnabled(), c.logoutEnabled);
    EXPECT_EQ(shown.logoutButton()->toolTip(), c.logoutTip);
    EXPECT_EQ(shown.refreshButton()->isEnabled(), c.refreshEnabled);
    EXPECT_EQ(shown.refreshButton()->toolTip(), c.refreshTip);
    EXPECT_EQ(shown.expandButton()->isVisible(), c.expandShown);
    EXPECT_EQ(shown.expandButton()->toolTip(), c.expandTip);
    EXPECT_TRUE(shown.expandButton()->isEnabled());
    for (UiButton* button : {shown.logoutButton(), shown.refreshButton(), shown.expandButton()})
      EXPECT_EQ(button->size(), QSize(32, 32));
  }
  state->isLoggingOut.set(false);
  state->isRefreshing.set(false);
  state->isExpanded.set(false);
  settle();
  const QImage image = grabAndSave(host, "sidebar-footer.png");
  EXPECT_LE(colorDistance(image.pixelColor(12, 12), Theme::orange50), 1);
  EXPECT_EQ(shown.expandButton()->geometry().right() + 1, shown.width() - 8);
  EXPECT_EQ(shown.logoutButton()->x() + 36, shown.refreshButton()->x());

  state->isLoggingOut.set(true);
  state->isRefreshing.set(true);
  state->trackingEnabled.set(false);
  settle();
  grabAndSave(host, "sidebar-footer-disabled.png");
}

TEST_F(SidebarFooterTest, TheNameIsPlainTextOnOneCutLineAndTheButtonsKeepTheirSize) {
  struct Case {
    std::optional<std::string> name;
    QString shown;
  };
  const std::string longName(200, 'W');
  const Case cases[] = {{std::nullopt, "Halvora User"},
                        {"", ""},
                        {"Ada Lovelace", "Ada Lovelace"},
                        {"<b>x</b>", "<b>x</b>"},
                        {longName, QString::fromStdString(longName)}};
  SidebarFooter& shown = footer();
  const int oneLine = shown.name()->heightForWidth(200);
  for (const Case& c : cases) {
    state->userName.set(c.name);
    settle();
    EXPECT_EQ(shown.name()->text(), c.shown);
    if (!c.shown.isEmpty()) {
      EXPECT_EQ(shown.name()->height(), oneLine);
    }
    EXPECT_LE(shown.name()->geometry().right(), shown.logoutButton()->x() - 8);
    EXPECT_EQ(shown.logoutButton()->size(), QSize(32, 32));
    EXPECT_EQ(shown.expandButton()->size(), QSize(32, 32));
  }
  EXPECT_EQ(shown.name()->lineCount(shown.name()->width()), 1);
  grabAndSave(host, "sidebar-footer-long-name.png");
}

TEST_F(SidebarFooterTest, LogoutOnlyAfterConfirmationAndNeverTwice) {
  SidebarFooter& shown = footer();
  QTest::mouseClick(shown.logoutButton(), Qt::LeftButton);
  QMessageBox* box = shown.confirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Are you sure to logout?");
  EXPECT_EQ(box->informativeText(),
            "Any active tracking will pause once you sign out. You can start tracking again the next time you log in.");
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  EXPECT_EQ(box->windowTitle(), "Halvora") << "fitted to its text";
  ASSERT_EQ(box->buttons().size(), 2);
  for (QAbstractButton* button : box->buttons()) {
    const QMessageBox::ButtonRole role = box->buttonRole(button);
    EXPECT_EQ(role, button->text() == "Cancel" ? QMessageBox::RejectRole : QMessageBox::DestructiveRole);
  }
  answer("Cancel");
  settle();
  EXPECT_EQ(shown.confirmation(), nullptr);
  EXPECT_EQ(count(calls(), "clearLoginMarker"), 0U);
  EXPECT_TRUE(state->isLoggedIn());

  QTest::mouseClick(shown.logoutButton(), Qt::LeftButton);
  answer("Log out");
  Calls made = calls();
  settle();
  const Calls rest = calls();
  made.insert(made.end(), rest.begin(), rest.end());
  EXPECT_EQ(count(made, "clearLoginMarker"), 1U) << "logout() once";

  // While logging out the button opens nothing.
  state->isLoggedIn.set(true);
  state->isLoggingOut.set(true);
  settle();
  QTest::mouseClick(shown.logoutButton(), Qt::LeftButton);
  EXPECT_EQ(shown.confirmation(), nullptr);
}

TEST_F(SidebarFooterTest, ReturnInTheLogoutConfirmationCancels) {
  SidebarFooter& shown = footer();
  QTest::mouseClick(shown.logoutButton(), Qt::LeftButton);
  QMessageBox* box = shown.confirmation();
  ASSERT_NE(box, nullptr);
  QApplication::processEvents();
  ASSERT_NE(box->defaultButton(), nullptr);
  EXPECT_EQ(box->defaultButton()->text(), "Cancel");
  ASSERT_NE(box->focusWidget(), nullptr);
  EXPECT_EQ(box->focusWidget(), box->defaultButton()) << "the focus starts on Cancel";
  QTest::keyClick(box->focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_EQ(shown.confirmation(), nullptr);
  EXPECT_EQ(count(calls(), "clearLoginMarker"), 0U);
  EXPECT_TRUE(state->isLoggedIn());
}

TEST_F(SidebarFooterTest, TheRefreshIconSpinsFromAChangeToTrueAndIsUprightAtOnceOnFalse) {
  state->isRefreshing.set(true);
  SidebarFooter& shown = footer();
  // Came on screen mid-refresh: disabled, not turning.
  EXPECT_FALSE(shown.refreshButton()->isEnabled());
  EXPECT_EQ(shown.spin().state(), QAbstractAnimation::Stopped);
  state->isRefreshing.set(true);  // a write, not a change
  EXPECT_EQ(shown.spin().state(), QAbstractAnimation::Stopped);
  state->isRefreshing.set(false);
  EXPECT_EQ(shown.refreshButton()->iconRotation(), 0);

  state->isRefreshing.set(true);
  const QVariantAnimation& spin = shown.spin();
  EXPECT_EQ(spin.state(), QAbstractAnimation::Running);
  EXPECT_EQ(spin.duration(), 900);
  EXPECT_EQ(spin.loopCount(), -1);
  EXPECT_EQ(spin.easingCurve().type(), QEasingCurve::Linear);
  const_cast<QVariantAnimation&>(spin).setCurrentTime(450);
  EXPECT_DOUBLE_EQ(shown.refreshButton()->iconRotation(), 180);
  const_cast<QVariantAnimation&>(spin).setCurrentTime(900 + 225);
  EXPECT_DOUBLE_EQ(shown.refreshButton()->iconRotation(), 90) << "the second turn";
  state->isRefreshing.set(false);
  EXPECT_EQ(spin.state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(shown.refreshButton()->iconRotation(), 0);
}

TEST_F(SidebarFooterTest, TheLinkAndTheOtherButtonsCallTheState) {
  SidebarFooter& shown = footer();
  EXPECT_TRUE(shown.dashboardLink()->font().underline());
  EXPECT_EQ(shown.dashboardLink()->text(), "Go to dashboard");
  QTest::mouseClick(shown.expandButton(), Qt::LeftButton);
  EXPECT_TRUE(state->isExpanded());
  calls();
  QTest::mouseClick(shown.refreshButton(), Qt::LeftButton);
  settle();
  EXPECT_FALSE(calls().empty()) << "the refresh asks for projects";
  QTest::mouseClick(shown.dashboardLink(), Qt::LeftButton);
  settle();
  EXPECT_EQ(count(calls(), "getSettings"), 1U) << "the dashboard link checks the session first";
}

}  // namespace
}  // namespace halvora::test
