#include "app/views/kit/UiButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QTest>

#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

using Weight = UiButtonStyle::Weight;
using Colors = UiButtonBody::Colors;

const QColor clear = Qt::transparent;
const QColor pressedOrange = QColor::fromRgb(230, 95, 0);

QColor orangeAt(float alpha) {
  QColor color = Theme::orange;
  color.setAlphaF(alpha);
  return color;
}

TEST(UiButtonTest, ColoursFollowWeightEnabledHoverAndPress) {
  const struct {
    Weight weight;
    bool enabled, hover, isPressed, pressedFlag;
    Colors colors;
  } cases[] = {
      {Weight::primary, true, false, false, false, {Qt::white, Theme::orange, clear}},
      {Weight::primary, true, true, false, false, {Qt::white, pressedOrange, clear}},
      {Weight::primary, true, false, true, false, {Qt::white, pressedOrange, clear}},
      {Weight::primary, true, false, false, true, {Qt::white, Theme::orange, clear}},  // ignores `pressed`
      {Weight::primary, false, true, true, false, {Qt::white, Theme::orange, clear}},  // disabled: idle colours
      {Weight::neutral, true, false, false, false, {Theme::gray700, Theme::cardBg, Theme::gray200}},
      {Weight::neutral, true, true, false, false, {Theme::gray900, Theme::gray50, Theme::gray300}},
      {Weight::neutral, true, false, false, true, {Theme::gray900, Theme::gray100, Theme::gray300}},
      {Weight::neutral, true, true, false, true, {Theme::gray900, Theme::gray100, Theme::gray300}},
      {Weight::neutral, false, true, false, false, {Theme::gray700, Theme::cardBg, Theme::gray200}},
      {Weight::neutral, false, false, false, true, {Theme::gray900, Theme::gray100, Theme::gray300}},
      {Weight::ghost, true, false, false, false, {Theme::gray500, clear, clear}},
      {Weight::ghost, true, true, false, false, {Theme::orange, orangeAt(0.1f), clear}},
      {Weight::ghost, false, true, true, false, {Theme::gray500, clear, clear}},
  };
  for (const auto& c : cases) {
    const UiButtonBody body{.style = {.weight = c.weight, .height = 40, .pressed = c.pressedFlag},
                            .enabled = c.enabled,
                            .hover = c.hover,
                            .isPressed = c.isPressed};
    const Colors colors = body.colors();
    const auto row = testing::Message() << static_cast<int>(c.weight) << c.enabled << c.hover << c.isPressed
                                        << c.pressedFlag;
    EXPECT_EQ(colors.label.rgba(), c.colors.label.rgba()) << row;
    EXPECT_EQ(colors.fill.rgba(), c.colors.fill.rgba()) << row;
    EXPECT_EQ(colors.border.rgba(), c.colors.border.rgba()) << row;
    EXPECT_EQ(body.opacity(), c.enabled ? 1.0 : 0.5) << row;
  }
}

TEST(UiButtonTest, HeightPicksFontAndPaddingAndAFixedWidthDropsThePadding) {
  const struct {
    double height;
    std::optional<double> width;
    int pixelSize;
    double padding;
  } cases[] = {{32, {}, 13, 10}, {40, {}, 14, 14}, {32, 90.0, 13, 0}, {40, 40.0, 14, 0}, {24, {}, 13, 10}};
  for (const auto& c : cases) {
    const UiButtonBody body{.style = {.weight = Weight::neutral, .height = c.height, .width = c.width}};
    EXPECT_EQ(body.font().pixelSize(), c.pixelSize) << c.height;
    EXPECT_EQ(body.sidePadding(), c.padding) << c.height;
    UiButton button("Save", body.style);
    const int labelWidth = static_cast<int>(std::ceil(QFontMetricsF(body.font()).horizontalAdvance("Save")));
    EXPECT_EQ(button.sizeHint().height(), c.height);
    EXPECT_EQ(button.sizeHint().width(), c.width ? static_cast<int>(*c.width) : labelWidth + 2 * c.padding);
  }
}

void hover(QWidget& widget, bool on) {
  if (on) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
  }
}

TEST(UiButtonTest, GalleryOfWeightsStatesAndHeights) {
  QWidget host;
  test::fillBackground(host, Theme::appBg);
  auto* grid = new QGridLayout(&host);
  grid->setSpacing(12);
  const Weight weights[] = {Weight::primary, Weight::neutral, Weight::ghost};
  const char* states[] = {"rest", "hover", "pressed", "disabled"};
  std::vector<UiButton*> primaries;
  int row = 0;
  for (const double height : {32.0, 40.0}) {
    for (const Weight weight : weights) {
      for (int state = 0; state < 4; ++state) {
        auto* button = new UiButton(states[state], {.weight = weight, .height = height});
        grid->addWidget(button, row, state);
        if (state == 1) hover(*button, true);
        if (state == 2) button->setDown(true);
        if (state == 3) button->setEnabled(false);
        if (weight == Weight::primary && height == 40) primaries.push_back(button);
      }
      ++row;
    }
  }
  auto* toggle = new UiButton(LucideIcon::search(), 16, {.weight = Weight::neutral, .height = 40, .width = 40.0,
                                                          .pressed = true});
  grid->addWidget(toggle, row, 0);
  host.show();
  QTest::qWait(200);  // the hover fade
  const QImage image = test::grabAndSave(host, "buttons.png");

  ASSERT_EQ(primaries.size(), 4U);
  const auto fillAt = [&image](UiButton* button) { return image.pixelColor(button->geometry().topLeft() + QPoint(3, 3)); };
  EXPECT_LE(test::colorDistance(fillAt(primaries[0]), Theme::orange), 2);
  EXPECT_LE(test::colorDistance(fillAt(primaries[1]), pressedOrange), 2);
  EXPECT_LE(test::colorDistance(fillAt(primaries[2]), pressedOrange), 2);
  EXPECT_EQ(primaries[0]->height(), 40);
  EXPECT_EQ(toggle->size(), QSize(40, 40));
  EXPECT_LE(test::colorDistance(fillAt(toggle), Theme::gray100), 2);
}

TEST(UiButtonTest, TheWholeRoundedRectangleTakesTheClick) {
  int clicks = 0;
  UiButton button("Go", {.weight = Weight::ghost, .height = 32, .width = 80.0});
  button.resize(button.sizeHint());
  QObject::connect(&button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(75, 16));  // far from the label
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 0));     // outside the rounded corner
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace halvora
