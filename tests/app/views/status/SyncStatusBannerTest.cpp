#include "app/views/status/SyncStatusBanner.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <chrono>
#include <optional>
#include <string>

#include "app/services/SyncStatusHarness.h"
#include "app/views/kit/HoverButton.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;
using Kind = SyncStatusBanner::Kind;

const QColor kAppBg = QColor::fromRgb(240, 240, 240);

class SyncStatusBannerTest : public ::testing::Test {
 protected:
  SyncStatusBanner& banner() {
    if (!banner_) banner_.emplace(status, h.main);
    return *banner_;
  }
  void bump() {
    status.token.set(status.token() + 1);
    h.main.runUntilIdle();
  }
  void snapshot(SyncPhase phase, int total, int completed, const std::string& message) {
    status.apply({.phase = phase, .total = total, .completed = completed, .pending = total - completed,
                  .message = message});
    h.main.runUntilIdle();
  }
  void setOnline(bool online) {
    h.paths.report(online);
    h.main.runUntilIdle();
  }
  // The banner on a plain window background, animations at their end.
  QImage picture(const std::string& name) {
    h.main.runUntilIdle();
    banner().presenceAnimation().setCurrentTime(banner().presenceAnimation().duration());
    banner().barAnimation().setCurrentTime(banner().barAnimation().duration());
    QWidget host;
    host.resize(banner().width() + 40, banner().height() + 20);
    test::fillBackground(host, kAppBg);
    banner().setParent(&host);
    banner().move(20, 20);
    banner().show();
    QImage image = test::grabAndSave(host, name);
    banner().setParent(nullptr);
    return image;
  }

  test::SyncStatusHarness h;
  SyncStatus& status = h.status;
  std::optional<SyncStatusBanner> banner_;
};

TEST_F(SyncStatusBannerTest, TheFirstRuleThatAppliesChoosesTheCard) {
  struct Row {
    const char* name;
    bool skewed, online, hold;
    SyncPhase phase;
    std::optional<Kind> kind;
  };
  const Row rows[] = {
      {"all well", false, true, false, SyncPhase::idle, std::nullopt},
      {"wrong clock outranks all", true, false, true, SyncPhase::error, Kind::clockSkew},
      {"offline outranks hold", false, false, true, SyncPhase::success, Kind::offline},
      {"hold outranks sync", false, true, true, SyncPhase::running, Kind::clockHold},
      {"running", false, true, false, SyncPhase::running, Kind::running},
      {"success", false, true, false, SyncPhase::success, Kind::success},
      {"error", false, true, false, SyncPhase::error, Kind::error},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    status.clockSkewed.set(row.skewed);
    status.isOnline.set(row.online);
    status.clockHold.set(row.hold);
    status.phase.set(row.phase);
    EXPECT_EQ(banner().kind(), row.kind);
  }
}

TEST_F(SyncStatusBannerTest, ClockTextsAndTheTimeZoneRule) {
  struct Row {
    double seconds;
    std::optional<int> minutes;  // none: the time-zone text
  };
  for (const Row& row : {Row{181, 3}, {1000, 17}, {1500, 25}, {1679, 28}, {1680, std::nullopt},
                         {1920, std::nullopt}, {3600, std::nullopt}, {5400, std::nullopt}, {20, 1}}) {
    SCOPED_TRACE(row.seconds);
    status.skewSeconds.set(row.seconds);
    const QString text = banner().description(Kind::clockSkew);
    if (row.minutes) {
      EXPECT_EQ(SyncStatusBanner::title(Kind::clockSkew, row.seconds), "Your computer's clock is wrong");
      EXPECT_EQ(text.toStdString(),
                "This computer's clock is about " + std::to_string(*row.minutes) +
                    " minute(s) ahead, so tracked time can't be saved to the server. Fix it in your system's date "
                    "and time settings: turn on automatic date and time. Your time is kept safely on this device and "
                    "will sync once the clock is corrected.");
    } else {
      EXPECT_EQ(SyncStatusBanner::title(Kind::clockSkew, row.seconds), "Your computer's time zone is wrong");
      EXPECT_EQ(text.toStdString(),
                "The time on this computer looks right, but its time zone is set to a different region, so "
                "tracked time can't be saved to the server. Fix it in your system's date and time settings: choose "
                "your real time zone and turn on automatic date and time. Your time is kept safely on this device "
                "and will sync once this is corrected.");
    }
  }
  EXPECT_EQ(SyncStatusBanner::title(Kind::clockHold, 0), "Waiting for your computer's clock");
  EXPECT_EQ(banner().description(Kind::clockHold).toStdString(),
            "Your computer's clock just jumped back a little (automatic time sync correcting drift). Your tracked "
            "time is safe on this device and will sync by itself within a couple of minutes - nothing to do.");
}

TEST_F(SyncStatusBannerTest, FinishedSyncCardsHideAfterTheirTimeOnlyWhileOnline) {
  banner();
  snapshot(SyncPhase::success, 3, 3, "Your offline activity has been synced successfully.");
  EXPECT_EQ(banner().kind(), Kind::success);
  h.main.advance(3s);
  snapshot(SyncPhase::success, 3, 3, "Your offline activity has been synced successfully.");
  h.main.advance(3999ms);
  EXPECT_EQ(banner().kind(), Kind::success) << "the new snapshot restarted the count";
  h.main.advance(1ms);
  EXPECT_EQ(banner().kind(), std::nullopt);
  EXPECT_EQ(banner().hiddenToken(), status.token());

  snapshot(SyncPhase::error, 3, 1, "2 item(s) will retry automatically.");
  h.main.advance(5999ms);
  EXPECT_EQ(banner().kind(), Kind::error);
  h.main.advance(1ms);
  EXPECT_EQ(banner().kind(), std::nullopt);

  // A later token change brings the last card back, to hide again.
  status.clockHold.set(true);
  bump();
  status.clockHold.set(false);
  bump();
  EXPECT_EQ(banner().kind(), Kind::error);
  h.main.advance(6s);
  EXPECT_EQ(banner().kind(), std::nullopt);

  snapshot(SyncPhase::running, 3, 1, "Syncing offline activity… 33%");
  h.main.advance(60s);
  EXPECT_EQ(banner().kind(), Kind::running) << "a running card never hides itself";
}

TEST_F(SyncStatusBannerTest, TheOfflineCardClosesUntilTheNetworkComesBack) {
  snapshot(SyncPhase::success, 2, 2, "Your offline activity has been synced successfully.");
  setOnline(false);
  EXPECT_EQ(banner().kind(), Kind::offline);
  ASSERT_TRUE(banner().closeButton()->isVisibleTo(&banner()));

  status.clockHold.set(true);
  QTest::mouseClick(banner().closeButton(), Qt::LeftButton);
  EXPECT_TRUE(banner().offlineDismissed());
  EXPECT_EQ(banner().kind(), Kind::clockHold) << "closed, the hold card can show while offline";
  status.clockHold.set(false);
  EXPECT_EQ(banner().kind(), Kind::success);
  h.main.advance(60s);
  EXPECT_EQ(banner().kind(), Kind::success) << "no hiding while offline";
  EXPECT_FALSE(banner().closeButton()->isVisibleTo(&banner()));

  setOnline(true);
  EXPECT_FALSE(banner().offlineDismissed());
  setOnline(false);
  EXPECT_EQ(banner().kind(), Kind::offline) << "the next loss shows the card again";

  status.clockSkewed.set(true);
  bump();
  EXPECT_EQ(banner().kind(), Kind::clockSkew);
  EXPECT_FALSE(banner().closeButton()->isVisibleTo(&banner())) << "the clock card has no close button";
}

TEST_F(SyncStatusBannerTest, ProgressBar) {
  snapshot(SyncPhase::running, 0, 0, "Nothing to sync.");
  EXPECT_FALSE(banner().showsProgressBar());
  const double withoutBar = banner().cardRect().height();

  struct Row {
    int total, completed;
    double fraction, fill;
  };
  for (const Row& row : {Row{4, 1, 0.25, 85}, {4, 6, 1.0, 340}, {1000, 1, 0.001, 8}, {2, 0, 0.0, 8}}) {
    SCOPED_TRACE(row.completed);
    snapshot(SyncPhase::running, row.total, row.completed, "Syncing offline activity… 25%");
    EXPECT_TRUE(banner().showsProgressBar());
    EXPECT_DOUBLE_EQ(banner().progressFraction(), row.fraction);
    banner().barAnimation().setCurrentTime(400);
    EXPECT_DOUBLE_EQ(banner().barFillWidth(), row.fill);
  }
  EXPECT_DOUBLE_EQ(banner().cardRect().height(), withoutBar + 20) << "14 px gap and a 6-px bar";

  // Changes of the fraction move the fill over 0.4 s.
  snapshot(SyncPhase::running, 4, 2, "Syncing offline activity… 50%");
  banner().barAnimation().setCurrentTime(400);
  snapshot(SyncPhase::running, 4, 4, "Syncing offline activity… 100%");
  banner().barAnimation().setCurrentTime(200);
  EXPECT_GT(banner().barFraction(), 0.5);
  EXPECT_LT(banner().barFraction(), 1.0);
}

TEST_F(SyncStatusBannerTest, ATokenChangeSlidesTheCardInAndTheCloseButtonOutAtOnce) {
  EXPECT_EQ(banner().presence(), 0);
  setOnline(false);
  EXPECT_EQ(banner().presenceAnimation().state(), QAbstractAnimation::Running);
  banner().presenceAnimation().setCurrentTime(125);
  EXPECT_NEAR(banner().presence(), 0.5, 0.01);
  banner().presenceAnimation().setCurrentTime(250);
  EXPECT_EQ(banner().presence(), 1);

  QTest::mouseClick(banner().closeButton(), Qt::LeftButton);
  EXPECT_EQ(banner().presence(), 0) << "closing is not animated";
  EXPECT_EQ(banner().kind(), std::nullopt);
}

// The shadow reaches 30 px beside the card, over the window's own buttons
// (the sidebar footer's among them): those stay pressable, while a click on
// the card itself goes nowhere.
TEST_F(SyncStatusBannerTest, OnlyTheCardCatchesClicks) {
  QWidget host;
  host.resize(600, 300);
  int besideClicks = 0, underClicks = 0;
  QPushButton beside(&host), under(&host);
  banner().setParent(&host);
  const QRect card = banner().cardRect().toAlignedRect().translated(100, 0);
  beside.setGeometry(card.left() - 25, card.center().y() - 10, 20, 20);
  under.setGeometry(card.left() + 120, card.center().y() - 10, 20, 20);
  QObject::connect(&beside, &QPushButton::clicked, [&] { ++besideClicks; });
  QObject::connect(&under, &QPushButton::clicked, [&] { ++underClicks; });
  banner().move(100, 0);
  banner().show();
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  snapshot(SyncPhase::error, 1, 0, "1 item(s) will retry automatically.");
  banner().presenceAnimation().setCurrentTime(banner().presenceAnimation().duration());
  ASSERT_EQ(banner().presence(), 1);

  QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, beside.geometry().center());
  QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, under.geometry().center());
  EXPECT_EQ(besideClicks, 1) << "a click on the shadow reaches the button under it";
  EXPECT_EQ(underClicks, 0) << "a click on the card stays on the card";
  banner().setParent(nullptr);
}

TEST_F(SyncStatusBannerTest, PicturesOfEveryCard) {
  const QColor kCardBg = QColor::fromRgb(15, 23, 42);
  struct Shot {
    const char* file;
    std::function<void()> setUp;
    QColor accent;
    bool closeButton = false;
  };
  const Shot shots[] = {
      {"clock-skew.png", [&] { status.clockSkewed.set(true), status.skewSeconds.set(600); },
       QColor::fromRgb(248, 113, 113)},
      {"time-zone.png", [&] { status.skewSeconds.set(3600); }, QColor::fromRgb(248, 113, 113)},
      {"clock-hold.png",
       [&] {
         status.clockSkewed.set(false);
         status.clockHold.set(true);
       },
       QColor::fromRgb(245, 158, 11)},
      {"offline.png",
       [&] {
         status.clockHold.set(false);
         setOnline(false);
       },
       QColor::fromRgb(248, 113, 113), true},
      {"running.png",
       [&] {
         setOnline(true);
         snapshot(SyncPhase::running, 8, 3, "Syncing offline activity… 38%");
       },
       QColor::fromRgb(255, 106, 0)},
      {"success.png", [&] { snapshot(SyncPhase::success, 8, 8, "Your offline activity has been synced successfully."); },
       QColor::fromRgb(34, 197, 94)},
      {"error.png", [&] { snapshot(SyncPhase::error, 8, 5, "3 item(s) will retry automatically."); },
       QColor::fromRgb(245, 158, 11)},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.file);
    shot.setUp();
    const QImage image = picture(shot.file);
    const QRectF card = banner().cardRect().translated(20, 20);
    EXPECT_EQ(card.width(), 380);
    EXPECT_EQ(image.height(), static_cast<int>(std::ceil(card.bottom())) + 16);
    // The card's background at 95 % over the window, away from any text.
    const QColor background =
        image.pixelColor(static_cast<int>(card.right()) - 12, static_cast<int>(card.center().y()));
    EXPECT_LE(test::colorDistance(background, QColor::fromRgb(27, 34, 52)), 12) << background.name().toStdString();
    // The icon circle: the accent at 15 % over the card.
    const QColor ring = image.pixelColor(static_cast<int>(card.left() + 20 + 4), static_cast<int>(card.top() + 16 + 20));
    const auto blend = [&](int a, int b) { return static_cast<int>(std::lround(0.15 * a + 0.85 * b)); };
    const QColor expectedRing = QColor::fromRgb(blend(shot.accent.red(), kCardBg.red()),
                                                blend(shot.accent.green(), kCardBg.green()),
                                                blend(shot.accent.blue(), kCardBg.blue()));
    EXPECT_LE(test::colorDistance(ring, expectedRing), 16) << ring.name().toStdString();
    EXPECT_EQ(banner().closeButton()->isVisibleTo(&banner()), shot.closeButton);
  }
}

}  // namespace
}  // namespace halvora
