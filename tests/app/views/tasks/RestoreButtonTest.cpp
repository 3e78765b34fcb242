#include "app/views/tasks/RestoreButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>

#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

TEST(RestoreButtonTest, HoverSwitchesTheFillAndAClickRunsTheAction) {
  int clicks = 0;
  QWidget host;
  test::fillBackground(host, Qt::white);
  host.resize(140, 40);
  RestoreButton button([&clicks] { ++clicks; }, &host);
  button.move(10, 6);
  button.resize(button.sizeHint());
  host.show();
  EXPECT_EQ(button.height(), 28);

  const QImage rest = test::grabAndSave(host, "restore-button.png");
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(&button, &enter);
  const QImage hovered = test::grabAndSave(host, "restore-button-hover.png");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  const QImage back = host.grab().toImage();

  // Between the icon and the text, above the glyphs: only the fill.
  const QPoint fill(10 + 10 + 14 + 2, 6 + 3);
  EXPECT_LE(test::colorDistance(rest.pixelColor(fill), Theme::orange50), 1);
  EXPECT_LE(test::colorDistance(hovered.pixelColor(fill), Theme::orange100), 1);
  EXPECT_LE(test::colorDistance(back.pixelColor(fill), Theme::orange50), 1);
  // The icon's stroke keeps its colour in both states.
  for (const QImage* image : {&rest, &hovered}) {
    bool iconInk = false;
    for (int x = 20; x < 34; ++x)
      iconInk |= test::colorDistance(image->pixelColor(x, 6 + 14), Theme::orange700) <= 12;
    EXPECT_TRUE(iconInk);
  }

  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
}

TEST(RestoreButtonTest, ANarrowRowDoesNotSqueezeIt) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new RestoreButton({});
  layout->addWidget(button);
  row.resize(30, 40);
  row.show();
  EXPECT_EQ(button->size(), button->sizeHint());
  EXPECT_GT(button->width(), 14 + 5 + 2 * 10);
}

}  // namespace
}  // namespace halvora
