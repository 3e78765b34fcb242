#include "app/shell/minitimer/MiniTimerCard.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/shell/minitimer/MiniTimerPlayButton.h"
#include "app/state/AppStateFixture.h"
#include "app/views/TodaySecondsText.h"
#include "app/views/kit/ShadowPainter.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

TEST(MiniTimerCardDetailTest, WhatIsTracked) {
  struct Case {
    bool tracking;
    std::optional<std::string> project;
    std::optional<std::string> task;
    QString detail;
  };
  const Case cases[] = {
      {false, "P", "T", "Not tracking · today"},
      {true, "P", "T", "P · T"},
      {true, "P", std::nullopt, "P"},
      {true, "", "T", "T"},
      {true, std::nullopt, "", "Tracking"},
      {true, std::nullopt, std::nullopt, "Tracking"},
  };
  for (const Case& c : cases) EXPECT_EQ(MiniTimerCard::detail(c.tracking, c.project, c.task), c.detail);
}

class MiniTimerCardTest : public AppStateFixture {
 protected:
  void SetUp() override { make(); }

  // The card on a light grey desk, as it floats over other windows.
  QImage picture(MiniTimerCard& card, const std::string& name) {
    QWidget desk;
    fillBackground(desk, Theme::appBg);
    desk.resize(MiniTimerCard::size);
    card.setParent(&desk);
    desk.show();
    QApplication::processEvents();
    const QImage image = grabAndSave(desk, name);
    card.setParent(nullptr);
    return image;
  }
};

TEST_F(MiniTimerCardTest, TrackingShowsPauseTheTimeAndProjectWithTask) {
  MiniTimerCard card(*state);
  state->trackingProjectName.set("Apollo");
  state->trackingTaskTitle.set("Landing checklist with a rather long title that must be cut");
  state->setIsTracking(true);
  state->setTodaySeconds(3661);
  QApplication::processEvents();
  EXPECT_EQ(card.timeText()->text(), "01:01:01");
  EXPECT_EQ(card.detailText(), "Apollo · Landing checklist with a rather long title that must be cut");
  EXPECT_TRUE(card.playButton()->tracking());
  EXPECT_EQ(card.playButton()->toolTip(), "Pause tracking");
  EXPECT_EQ(card.minusButton()->toolTip(), "Hide until tracking starts again");
  EXPECT_EQ(card.closeButton()->toolTip(), "Turn off the mini timer (the tray menu turns it back on)");
  EXPECT_EQ(card.minusButton()->size(), QSize(28, 28));
  EXPECT_EQ(card.playButton()->geometry(), QRect(20, 22, 32, 32));

  const QImage image = picture(card, "mini-timer-tracking.png");
  EXPECT_LE(colorDistance(image.pixelColor(24, 26), Theme::orange), 2);     // the filled play button
  EXPECT_EQ(image.pixelColor(150, 16), QColor(Qt::white));                  // the card
  EXPECT_LE(colorDistance(image.pixelColor(150, 12), Theme::gray200), 40);  // its border
  EXPECT_LE(colorDistance(image.pixelColor(3, 3), Theme::appBg), 2);        // room for the shadow
}

TEST_F(MiniTimerCardTest, StoppedShowsPlayAndNotTracking) {
  MiniTimerCard card(*state);
  state->setTodaySeconds(-5);
  QApplication::processEvents();
  EXPECT_EQ(card.timeText()->text(), "00:00:00");
  EXPECT_EQ(card.detailText(), "Not tracking · today");
  EXPECT_EQ(card.playButton()->toolTip(), "Start tracking");
  state->setTodaySeconds(360000);
  EXPECT_EQ(card.timeText()->text(), "100:00:00");
  state->setTodaySeconds(754);

  const QImage image = picture(card, "mini-timer-stopped.png");
  // The soft fill over white, not the full orange.
  const QColor soft = image.pixelColor(24, 26);
  EXPECT_GT(soft.green(), 200);
  EXPECT_GT(colorDistance(soft, Theme::orange), 100);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

TEST_F(MiniTimerCardTest, AClockTickRepaintsTheTimeOnlyAndBlursNothing) {
  MiniTimerCard card(*state);
  state->setIsTracking(true);
  card.show();
  QApplication::processEvents();
  PaintCounter time(*card.timeText());
  PaintCounter play(*card.playButton());
  PaintCounter minus(*card.minusButton());
  const int blurs = ShadowPainter::blurCount();
  for (int second = 1; second <= 10; ++second) {
    state->setTodaySeconds(second);
    QApplication::processEvents();
  }
  EXPECT_EQ(time.count, 10);
  EXPECT_EQ(play.count, 0);
  EXPECT_EQ(minus.count, 0);
  EXPECT_EQ(ShadowPainter::blurCount(), blurs);
}

}  // namespace
}  // namespace halvora::test
