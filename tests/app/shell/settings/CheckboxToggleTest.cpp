#include "app/shell/settings/CheckboxToggle.h"

#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <cmath>

#include "app/state/ObservableObject.h"
#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

struct Flag : ObservableObject {
  Published<bool> value{*this, false};
};

TEST(CheckboxToggleTest, AClickFlipsTheValueThenReportsItAndPaintsBothStates) {
  Flag flag;
  std::vector<std::pair<bool, bool>> seen;  // (value handed over, value bound at that moment)
  CheckboxToggle box(flag.value, [&](bool on) { seen.emplace_back(on, flag.value()); });
  box.show();
  const QImage off = grabAndSave(box, "checkbox-off.png");
  EXPECT_GT(colorDistance(off.pixelColor(10, 10), Theme::orange), 100);  // not filled
  EXPECT_LE(colorDistance(off.pixelColor(1, 10), Theme::orange), 2);

  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}}));
  const QImage on = grabAndSave(box, "checkbox-on.png");
  EXPECT_LE(colorDistance(on.pixelColor(4, 15), Theme::orange), 2);
  // The white check crosses the middle.
  bool white = false;
  for (int x = 6; x < 14; ++x) white |= on.pixelColor(x, 11).lightness() > 240;
  EXPECT_TRUE(white);
  // The check's long stroke crosses column 11 at 45°: the white it lays
  // there adds up to its width × √2, at least 1.5 px wide (a 1-px hairline
  // gives 1.4), spread over partly covered (antialiased) pixels.
  double covered = 0;
  int partly = 0;
  for (int y = 4; y < 16; ++y) {
    const double share = (on.pixelColor(11, y).blueF() - Theme::orange.blueF()) / (1 - Theme::orange.blueF());
    covered += std::clamp(share, 0.0, 1.0);
    partly += share > 0.1 && share < 0.9 ? 1 : 0;
  }
  EXPECT_GE(covered, 1.5 * std::sqrt(2.0) - 0.15);
  EXPECT_GT(partly, 0);

  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_EQ(seen.back(), std::make_pair(false, false));
  EXPECT_EQ(box.size(), QSize(20, 20));
}

}  // namespace
}  // namespace halvora::test
