#include "app/views/window/HeaderBar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/state/AppStateFixture.h"
#include "app/views/LogoBundle.h"
#include "app/views/kit/Theme.h"
#include "app/views/window/HeaderButton.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class HeaderBarTest : public AppStateFixture {
 protected:
  void SetUp() override {
    make();
    fake.log.clear();
  }
};

TEST_F(HeaderBarTest, FourButtonsWithTheirTooltipsAndTheirCalls) {
  LogoBundle logos;
  HeaderBar bar(*state, fake, true);
  bar.resize(482, 80);
  bar.show();
  const QImage image = grabAndSave(bar, "header-4-buttons.png");

  EXPECT_EQ(bar.height(), 56);
  EXPECT_LE(colorDistance(image.pixelColor(200, 5), Theme::orange), 1);
  ASSERT_TRUE(bar.maximizeButton());
  const std::vector<HeaderButton*> buttons = {bar.settingsButton(), bar.minimizeButton(), bar.maximizeButton(),
                                               bar.closeButton()};
  const char* tips[] = {"Settings", "Minimize", "Maximize", "Close"};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i]->toolTip(), tips[i]);
    EXPECT_EQ(buttons[i]->size(), QSize(24, 24));
    EXPECT_EQ(buttons[i]->focusPolicy(), Qt::NoFocus);
    if (i > 0) {
      EXPECT_EQ(buttons[i]->x() - buttons[i - 1]->geometry().right() - 1, 20);
    }
  }
  EXPECT_EQ(bar.closeButton()->geometry().right() + 1, 482 - 16);
  EXPECT_EQ(bar.logo()->x(), 16);
  EXPECT_EQ(bar.logo()->height(), 22);
  ASSERT_FALSE(bar.logo()->pixmap().isNull());

  for (HeaderButton* button : buttons) QTest::mouseClick(button, Qt::LeftButton);
  // Maximise goes through the state object, which asks the shell for the
  // window and its screen.
  EXPECT_EQ(calls(), (Calls{"openWindow(settings)", "miniaturizeKeyWindow", "frontWindow", "visibleScreenFrame(nil)",
                            "closeKeyWindow"}));
  EXPECT_TRUE(state->isMaximized());
  QApplication::processEvents();
  EXPECT_EQ(bar.maximizeButton()->toolTip(), "Restore");
  QTest::mouseClick(bar.maximizeButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(state->isMaximized());
  EXPECT_EQ(bar.maximizeButton()->toolTip(), "Maximize");
}

TEST_F(HeaderBarTest, WithoutMaximiseAndWithoutLogoThreeButtonsAndTheName) {
  HeaderBar bar(*state, fake, false);
  bar.resize(450, 56);
  bar.show();
  const QImage image = grabAndSave(bar, "header-3-buttons.png");
  EXPECT_EQ(bar.maximizeButton(), nullptr);
  EXPECT_EQ(bar.findChildren<HeaderButton*>().size(), 3U);
  EXPECT_EQ(bar.logo()->text(), "Halvora");
  // Some of the white name is drawn on the orange.
  bool white = false;
  for (int x = 16; x < 90; ++x) white |= colorDistance(image.pixelColor(x, 28), Qt::white) < 40;
  EXPECT_TRUE(white);
}

}  // namespace
}  // namespace halvora::test
