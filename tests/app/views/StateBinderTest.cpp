#include "app/views/StateBinder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>

#include "app/state/AppStateFixture.h"
#include "app/views/TodaySecondsText.h"

namespace halvora::test {
namespace {

class StateBinderTest : public AppStateFixture {
 protected:
  void SetUp() override {
    QObject::connect(&binder, &StateBinder::refreshed, [this] { ++refreshes; });
  }
  StateBinder binder{make()};
  int refreshes = 0;
};

TEST_F(StateBinderTest, WritesOfOneTurnGiveOneRefreshAndEachLaterTurnAnother) {
  for (int i = 0; i < 100; ++i) state->isBusy.set(i % 2 == 0);
  EXPECT_EQ(refreshes, 0);  // never inside the burst
  QApplication::processEvents();
  EXPECT_EQ(refreshes, 1);
  QApplication::processEvents();
  EXPECT_EQ(refreshes, 1);

  state->loginError.set("x");
  QApplication::processEvents();
  state->loginError.set(std::nullopt);
  QApplication::processEvents();
  EXPECT_EQ(refreshes, 3);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    paints += event->type() == QEvent::Paint ? 1 : 0;
    return false;
  }
};

TEST_F(StateBinderTest, AClockWriteRepaintsTheTimeTextAndRefreshesNothing) {
  TodaySecondsText text(state->clock(), "Today ");
  text.resize(200, 30);
  text.show();
  QApplication::processEvents();
  refreshes = 0;
  PaintCounter counter;
  text.installEventFilter(&counter);

  state->setTodaySeconds(3599);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
  EXPECT_EQ(text.text(), "Today 00:59:59");
  // The same value again is still an announcement, and still repaints.
  state->setTodaySeconds(3599);
  QApplication::processEvents();
  EXPECT_EQ(counter.paints, 2);
  EXPECT_EQ(refreshes, 0);
}

}  // namespace
}  // namespace halvora::test
