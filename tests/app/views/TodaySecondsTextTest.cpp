#include "app/views/TodaySecondsText.h"

#include <gtest/gtest.h>

#include "app/state/AppStateFixture.h"
#include "app/views/IdleDurationText.h"
#include "app/views/LiveRowTime.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class TodaySecondsTextTest : public AppStateFixture {};

TEST_F(TodaySecondsTextTest, PrefixJoinsTheClockTextWithoutASeparator) {
  make();
  const struct {
    QString prefix;
    std::int64_t seconds;
    QString text;
  } cases[] = {
      {"", 0, "00:00:00"},           {"", -5, "00:00:00"},
      {"", 3599, "00:59:59"},        {"", 360000, "100:00:00"},
      {"Today: ", 61, "Today: 00:01:01"},
  };
  for (const auto& c : cases) {
    TodaySecondsText text(state->clock(), c.prefix);
    state->setTodaySeconds(c.seconds);
    EXPECT_EQ(text.text(), c.text) << c.seconds;
  }
}

TEST_F(TodaySecondsTextTest, TheDigitsKeepTheirWidthFromSecondToSecond) {
  make();
  TodaySecondsText text(state->clock(), "");
  text.setFont(AppFont::inter(40, AppFont::W::bold));
  text.setColor(Theme::gray900);
  state->setTodaySeconds(11 * 3600 + 11 * 60 + 11);
  const int ones = text.sizeHint().width();
  state->setTodaySeconds(8 * 3600 + 8 * 60 + 8);
  EXPECT_EQ(text.sizeHint().width(), ones);
  text.resize(text.sizeHint());
  grabAndSave(text, "today-seconds.png");
}

class LiveRowTimeTest : public AppStateFixture {};

TEST_F(LiveRowTimeTest, AsksForItsValueAgainAtEveryClockWrite) {
  make();
  std::int64_t value = 59;
  LiveRowTime row(state->clock(), [&value] { return value; });
  const QString before = row.text();
  value = 3600 + 5 * 60;
  state->setTodaySeconds(1);
  EXPECT_NE(row.text(), before);
  EXPECT_EQ(row.text().toStdString(), AppState::formatShort(3900));
}

class IdleDurationTextTest : public AppStateFixture {};

TEST_F(IdleDurationTextTest, FollowsEveryTickOfTheIdleClock) {
  make();
  IdleDurationText text(state->idleClock());
  EXPECT_EQ(text.text().toStdString(), "You have been inactive for " + AppState::idleDurationPhrase(0) + ".");
  EXPECT_EQ(text.textFormat(), Qt::PlainText);
  state->idleClock().start(clock.now() - std::chrono::seconds(185));
  EXPECT_EQ(text.text().toStdString(), "You have been inactive for " + AppState::idleDurationPhrase(185) + ".");
  state->idleClock().stop();
}

}  // namespace
}  // namespace halvora::test
