#include "app/views/window/ToastTransition.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPointer>
#include <QRegion>
#include <chrono>

#include "app/state/AppStateFixture.h"
#include "app/views/kit/WrappingText.h"
#include "app/views/window/NotificationBanner.h"
#include "support/ui/PaintLog.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

using std::chrono::milliseconds;

// A toast on a black page, entering as the window shows it.
class ToastTransitionTest : public AppStateFixture {
 protected:
  void SetUp() override {
    make();
    fake.onInAppBanner("Screenshot taken", "It is kept for review.");
    run();
    page.resize(480, 240);
    fillBackground(page, Qt::black);
    toast = new NotificationBanner(*state, *state->banner(), clock, &page);
    toast->move(page.width() - toast->width(), page.height() - toast->height());
    transition = new ToastTransition(*toast, toast->shadowLayer(), &page);
    toast->show();
    page.show();
    QApplication::processEvents();
  }

  // Plays the fade frame by frame, each painted before the next.
  void play(std::initializer_list<int> times) {
    for (const int time : times) {
      transition->setCurrentTime(time);
      QApplication::processEvents();
    }
  }
  void moveBar() {
    executor.advance(milliseconds(400));
    QEnterEvent event(QPointF(30, 30), QPointF(30, 30), QPointF(30, 30));
    QApplication::sendEvent(toast, &event);  // freezes the bar where the countdown stands
  }
  // A point of the card clear of its texts, icon and border, in the page.
  QPoint cardPoint() const {
    const QRect card = toast->cardRect().translated(toast->pos());
    return {card.left() + 4, card.center().y()};
  }

  QWidget page;
  QPointer<NotificationBanner> toast;
  ToastTransition* transition = nullptr;
};

TEST_F(ToastTransitionTest, EachFadeRendersTheToastOnceAndBlendsIt) {
  PaintLog card(*toast);
  PaintLog title(*toast->titleText());
  PaintLog shadow(*toast->shadowLayer());
  transition->stop();
  play({10, 37});
  moveBar();  // the bar keeps running under the fade
  play({60, 90, 120, 150});
  EXPECT_LE(title.paints, 1) << "the fade draws one picture of the card, not the card every frame";
  EXPECT_LE(card.paints, 1);
  EXPECT_LE(shadow.paints, 1);

  // Half in: the card at half strength over the black page.
  transition->setCurrentTime(37);
  const double shown = transition->currentValue().toDouble();
  ASSERT_NEAR(shown, 0.5, 0.02);
  const QColor half = grabAndSave(page, "toast-half-in.png").pixelColor(cardPoint());

  // Fully in, the card paints itself again.
  transition->setCurrentTime(transition->duration());
  QApplication::processEvents();
  EXPECT_EQ(toast->graphicsEffect(), nullptr);
  EXPECT_EQ(toast->shadowLayer()->graphicsEffect(), nullptr);
  const QColor full = page.grab().toImage().pixelColor(cardPoint());
  EXPECT_GT(full.lightness(), 200);
  EXPECT_NEAR(half.lightness(), full.lightness() * shown, 10);

  card.clear();
  title.clear();
  shadow.clear();
  transition->leave();
  transition->pause();
  play({20, 60, 100, 140});
  EXPECT_LE(title.paints, 1);
  EXPECT_LE(shadow.paints, 1);
  transition->setCurrentTime(transition->duration());
  EXPECT_TRUE(toast.isNull()) << "gone once faded out";
}

TEST_F(ToastTransitionTest, AtRestTheMovingBarRepaintsOnlyItsStrip) {
  transition->setCurrentTime(transition->duration());
  QApplication::processEvents();
  PaintLog card(*toast);
  PaintLog title(*toast->titleText());
  PaintLog shadow(*toast->shadowLayer());
  PaintLog under(page);
  moveBar();
  QApplication::processEvents();
  EXPECT_GT(card.paints, 0);
  EXPECT_EQ(card.painted, QRegion(toast->barRect()));
  EXPECT_EQ(under.painted, QRegion(toast->barRect().translated(toast->pos())));
  EXPECT_EQ(title.paints, 0);
  // The shadow beneath is painted again under the strip only.
  EXPECT_TRUE((shadow.painted - QRegion(toast->barRect())).isEmpty());
}

}  // namespace
}  // namespace halvora::test
