#include "app/shell/settings/IdleSlider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "app/state/ObservableObject.h"
#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

struct Minutes : ObservableObject {
  Published<std::int64_t> value{*this, 1};
};

class IdleSliderTest : public testing::Test {
 protected:
  IdleSliderTest() {
    slider.resize(418, IdleSlider::height);
    subscription = minutes.value.subscribe([this](const std::int64_t& v) { writes.push_back(v); });
    writes.clear();
  }

  void press(double x) { mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); }
  void move(double x) { mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); }
  void release(double x) { mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); }
  void mouse(QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons held) {
    const QPointF at(x, 40);
    QMouseEvent event(type, at, slider.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&slider, &event);
  }

  Minutes minutes;
  int commits = 0;
  IdleSlider slider{minutes.value, [this] { ++commits; }, 1, 5};
  std::vector<std::int64_t> writes;
  Subscription subscription;
};

TEST_F(IdleSliderTest, TicksSitEightInFromEitherEdge) {
  std::vector<double> centres;
  for (int v = 1; v <= 5; ++v) centres.push_back(slider.tickX(v, 418));
  EXPECT_EQ(centres, (std::vector<double>{8, 108.5, 209, 309.5, 410}));
  EXPECT_EQ(slider.tickX(1, 0), 8 + (1 - 16) * 0.0);  // a width below 1 counts as 1
}

TEST_F(IdleSliderTest, FullWidthMapsOntoTheRangeHalvesAwayFromZero) {
  struct Case {
    double x;
    int value;
  };
  // Steps of the full width 400: halves at 50, 150, 250, 350.
  const Case cases[] = {{-30, 1}, {0, 1},     {49.9, 1}, {50, 2},  {149.9, 2}, {150, 3},
                        {250, 4}, {349.9, 4}, {350, 5},  {400, 5}, {900, 5}};
  for (const Case& c : cases) EXPECT_EQ(slider.valueAt(c.x, 400), c.value) << c.x;
}

TEST_F(IdleSliderTest, DragWritesEachStepAndCommitsOnceAtRelease) {
  press(10);
  for (double x : {60.0, 120.0, 170.0, 250.0, 300.0}) move(x);
  EXPECT_EQ(writes, (std::vector<std::int64_t>{2, 3, 4}));
  EXPECT_EQ(commits, 0);
  release(300);
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(minutes.value(), 4);
}

TEST_F(IdleSliderTest, AClickOnTheCurrentValueStillCommitsAndPastTheEndsClamps) {
  press(5);
  release(5);
  EXPECT_TRUE(writes.empty());
  EXPECT_EQ(commits, 1);

  press(200);
  move(5000);
  release(5000);
  EXPECT_EQ(minutes.value(), 5);
  move(-5000);  // no press held: nothing
  press(-5000);
  release(-5000);
  EXPECT_EQ(minutes.value(), 1);
  EXPECT_EQ(commits, 3);
}

TEST_F(IdleSliderTest, OnlyTheEndTicksAreNumbered) {
  minutes.value.set(3);
  slider.show();
  const QImage image = grabAndSave(slider, "idle-slider-3.png");
  // Pin over the value, thumb on the track, fill up to the value.
  EXPECT_LE(colorDistance(image.pixelColor(201, 13), Theme::orange), 2);
  EXPECT_LE(colorDistance(image.pixelColor(209, 40), Theme::orange), 2);
  EXPECT_LE(colorDistance(image.pixelColor(100, 40), Theme::orange), 2);
  EXPECT_LE(colorDistance(image.pixelColor(300, 40), Theme::neutral200), 2);
  // Tick marks at every value; label ink only under the ends.
  const auto inkBelow = [&](double centre) {
    int ink = 0;
    for (int y = 57; y < 71; ++y)
      for (int x = static_cast<int>(centre) - 8; x < static_cast<int>(centre) + 8; ++x)
        ink += image.pixelColor(x, y).lightness() < 230 ? 1 : 0;
    return ink;
  };
  for (int v = 1; v <= 5; ++v) {
    EXPECT_LT(image.pixelColor(static_cast<int>(slider.tickX(v, 418)), 52).lightness(), 240) << v;
    if (v == 1 || v == 5) {
      EXPECT_GT(inkBelow(slider.tickX(v, 418)), 3) << v;
    } else {
      EXPECT_EQ(inkBelow(slider.tickX(v, 418)), 0) << v;
    }
  }
}

}  // namespace
}  // namespace halvora::test
