#include "app/views/login/LoginFormState.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/views/kit/Theme.h"
#include "app/views/login/FieldBorder.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

TEST(LoginFormStateTest, StartsEmptyMaskedAndUnfocused) {
  const LoginFormState state;
  EXPECT_TRUE(state.email.isEmpty());
  EXPECT_TRUE(state.password.isEmpty());
  EXPECT_FALSE(state.showPassword);
  EXPECT_FALSE(state.focused.has_value());
  EXPECT_EQ(LoginFormState::border.red(), 15);
  EXPECT_EQ(LoginFormState::border.green(), 23);
  EXPECT_EQ(LoginFormState::border.blue(), 42);
  EXPECT_NEAR(LoginFormState::border.alphaF(), 0.12, 0.002);
}

TEST(LoginFormStateTest, FieldBorderIsOrangeOnlyWhileFocused) {
  QImage image(340, 130, QImage::Format_ARGB32);
  image.fill(Theme::appBg);
  {
    QPainter painter(&image);
    paintFieldBorder(painter, QRectF(20, 10, 300, 50), false, LoginFormState::border);
    paintFieldBorder(painter, QRectF(20, 70, 300, 50), true, LoginFormState::border);
  }
  test::savePng(image, "login-field-border.png");
  // The border over the white fill: 12 % of (15, 23, 42) over white.
  const QColor mixed(qRound(255 - 0.12 * 240), qRound(255 - 0.12 * 232), qRound(255 - 0.12 * 213));
  EXPECT_LE(test::colorDistance(image.pixelColor(170, 10), mixed), 2);
  EXPECT_LE(test::colorDistance(image.pixelColor(20, 35), mixed), 2);
  EXPECT_EQ(image.pixelColor(170, 70), Theme::orange);
  EXPECT_EQ(image.pixelColor(319, 95), Theme::orange);
  // Inside white; outside the rounded corner the background shows.
  EXPECT_EQ(image.pixelColor(170, 35), Theme::cardBg);
  EXPECT_EQ(image.pixelColor(20, 10), Theme::appBg);
}

}  // namespace
}  // namespace halvora
