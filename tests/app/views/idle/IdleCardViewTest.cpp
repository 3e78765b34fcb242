#include "app/views/idle/IdleCardView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "app/state/AppStateFixture.h"
#include "app/views/IdleDurationText.h"
#include "app/views/idle/IdleChoiceButton.h"
#include "app/views/idle/IdleOverlayView.h"
#include "app/views/idle/IdleScreenOverlay.h"
#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

using std::chrono::seconds;

// Counts the paints a widget receives and the area they covered.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int count = 0;
  QRegion painted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      ++count;
      painted += static_cast<QPaintEvent*>(event)->region();
    }
    return false;
  }
};

class IdleCardViewTest : public AppStateFixture {
 protected:
  void SetUp() override {
    makeSignedIn();
    fake.onIdle(clock.now() - seconds(59), 600);
    run();
    fake.log.clear();
  }
  bool claimAnswer = true;
  int claims = 0;
  std::function<bool()> claim = [this] {
    ++claims;
    return claimAnswer;
  };
};

TEST_F(IdleCardViewTest, FiveHundredTwentyWideWithTwoEqualButtonsOnThePeachPanel) {
  IdleScreenOverlay host(*state, claim);
  host.resize(720, 440);
  host.show();
  QApplication::processEvents();
  IdleCardView& card = *host.card();
  EXPECT_EQ(card.width(), 520);
  EXPECT_EQ(card.stayPausedButton()->width(), 218);
  EXPECT_EQ(card.continueButton()->width(), 218);
  EXPECT_EQ(card.continueButton()->x() - card.stayPausedButton()->geometry().right() - 1, 12);
  EXPECT_EQ(card.stayPausedButton()->x(), 36);
  EXPECT_EQ(card.stayPausedButton()->text(), "Stay Paused");
  EXPECT_EQ(card.continueButton()->text(), "Continue Tracking");
  EXPECT_EQ(card.title()->text(), "Tracking Paused");
  EXPECT_EQ(card.sentence()->text(), "You have been inactive for 59s.");
  EXPECT_EQ(card.height(), card.continueButton()->geometry().bottom() + 1 + 36);

  const QImage image = grabAndSave(host, "idle-card.png");
  const QPoint at = card.pos();
  EXPECT_LE(colorDistance(image.pixelColor(at + QPoint(260, 38)), QColor::fromRgb(255, 106, 0)), 12) << "header";
  EXPECT_LE(colorDistance(image.pixelColor(at + QPoint(6, 100)), Qt::white), 1) << "white margin";
  EXPECT_LE(colorDistance(image.pixelColor(at + QPoint(20, 100)), Theme::peach), 1);
  const QPoint continueAt = at + card.continueButton()->pos() + QPoint(6, 6);
  EXPECT_LE(colorDistance(image.pixelColor(continueAt), Theme::orange), 1);
  // Below the card its shadow darkens the scrim.
  const QColor scrim = image.pixelColor(at.x() + 260, 8);
  const QColor shadowed = image.pixelColor(at.x() + 260, at.y() + card.height() + 10);
  EXPECT_LT(shadowed.lightness(), scrim.lightness());
}

// Without a compositor the scrim's translucent pixels would reach the screen
// near-black: the panel without its backdrop is cut to the pixels the card
// touches, and what the screen then shows is the card laid over what was
// behind, antialiased corners included, as a compositor would lay it. The
// cut follows the card when the screen changes size.
TEST_F(IdleCardViewTest, WithoutTheBackdropOnlyTheCardShowsOverWhatIsBehind) {
  IdleScreenOverlay host(*state, claim);
  host.resize(720, 440);
  // The screen behind: a gradient, so a picture laid at the wrong place shows.
  const auto desktop = [](QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20, 140, 60));
    gradient.setColorAt(1, QColor(40, 60, 220));
    painter.fillRect(image.rect(), gradient);
    return image;
  };
  const QImage behind = desktop(host.size());
  host.dropBackdrop(QPixmap::fromImage(behind.copy(IdleScreenOverlay::cardColumn(host.size()))));
  host.show();
  QApplication::processEvents();
  const QRect card = host.card()->geometry();
  EXPECT_EQ(host.mask().boundingRect(), card);
  EXPECT_FALSE(host.mask().contains(QPoint(8, 8))) << "no scrim";
  EXPECT_FALSE(host.mask().contains(QPoint(card.center().x(), card.bottom() + 10))) << "no shadow";
  EXPECT_FALSE(host.mask().contains(card.topLeft())) << "round corners";

  // What the screen shows: the panel's picture through its mask, over the desktop.
  QImage screen = behind.copy();
  {
    QPainter painter(&screen);
    painter.setClipRegion(host.mask());
    painter.drawImage(0, 0, host.grab().toImage());
  }
  savePng(screen.copy(card.adjusted(-20, -20, 20, 20)), "idle-card-without-backdrop.png");
  // The card as a compositor lays it on the same desktop.
  QImage composited = behind.copy();
  {
    QPainter painter(&composited);
    host.card()->render(&painter, card.topLeft(), QRegion(), QWidget::DrawChildren);
  }
  int differing = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x)
      differing += colorDistance(screen.pixelColor(x, y), composited.pixelColor(x, y)) > 2 ? 1 : 0;
  EXPECT_EQ(differing, 0);
  // The corners are softened: a bottom corner's edge mixes the card's white
  // with the desktop.
  int mixed = 0;
  for (int y = card.bottom() - 12; y <= card.bottom(); ++y)
    for (int x = card.left(); x < card.left() + 12; ++x) {
      const QColor shown = screen.pixelColor(x, y);
      mixed += colorDistance(shown, Qt::white) > 8 && colorDistance(shown, behind.pixelColor(x, y)) > 8 ? 1 : 0;
    }
  EXPECT_GE(mixed, 4);
  EXPECT_LE(colorDistance(screen.pixelColor(card.topLeft() + QPoint(260, 38)), Theme::orange), 12) << "header";
  EXPECT_LE(colorDistance(screen.pixelColor(card.topLeft() + QPoint(20, 100)), Theme::peach), 1);

  host.resize(900, 600);
  QApplication::processEvents();
  EXPECT_EQ(host.mask().boundingRect(), host.card()->geometry());
  EXPECT_EQ(host.card()->x(), (900 - 520) / 2);
}

TEST_F(IdleCardViewTest, TheSentenceFollowsTheIdleClockWithOneRepaintPerTick) {
  IdleCardView card(*state, claim);
  card.show();
  QApplication::processEvents();
  EXPECT_EQ(card.sentence()->text(), "You have been inactive for 59s.");
  PaintCounter paints(*card.sentence());
  PaintCounter cardPaints(card);
  executor.advance(seconds(1));
  QApplication::processEvents();
  EXPECT_EQ(card.sentence()->text(), "You have been inactive for 1m 0s.");
  EXPECT_EQ(paints.count, 1);
  // The card only draws the backdrop behind the see-through sentence.
  EXPECT_TRUE(QRegion(card.sentence()->geometry()).contains(cardPaints.painted.boundingRect()))
      << "a tick repaints the sentence only";

  state->idleClock().start(clock.now() - seconds(3725));
  QApplication::processEvents();
  EXPECT_EQ(card.sentence()->text(), "You have been inactive for 1h 2m 5s.");
}

TEST_F(IdleCardViewTest, EachButtonCallsItsEngineOperationOnlyWhenTheClaimIsGranted) {
  IdleCardView card(*state, claim);
  card.show();
  QTest::mouseClick(card.stayPausedButton(), Qt::LeftButton);
  QTest::mouseClick(card.continueButton(), Qt::LeftButton);
  EXPECT_EQ(calls(), (Calls{"dismissIdle", "resumeFromIdle"}));
  claimAnswer = false;
  QTest::mouseClick(card.continueButton(), Qt::LeftButton);
  EXPECT_EQ(claims, 3);
  EXPECT_EQ(calls(), Calls{});
  card.disableButtons();
  QTest::mouseClick(card.stayPausedButton(), Qt::LeftButton);
  EXPECT_EQ(claims, 3) << "a disabled button takes no press";
}

TEST_F(IdleCardViewTest, TheOverlayDimsTheWindowAndSwallowsItsClicks) {
  QWidget window;
  window.resize(400, 300);
  fillBackground(window, Qt::white);
  auto* button = new QPushButton("Beneath", &window);
  button->setGeometry(100, 100, 200, 60);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  auto* overlay = new IdleOverlayView(*state, &window);
  overlay->setGeometry(window.rect());
  window.show();
  QApplication::processEvents();

  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 130));
  EXPECT_EQ(clicks, 0);
  const QImage image = grabAndSave(window, "idle-overlay.png");
  // White under #020617 at 0.55.
  const QColor expected = QColor::fromRgbF(0.45f + 0.55f * 2 / 255, 0.45f + 0.55f * 6 / 255, 0.45f + 0.55f * 23 / 255);
  EXPECT_LE(colorDistance(image.pixelColor(5, 5), expected), 2);

  overlay->hide();
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 130));
  EXPECT_EQ(clicks, 1) << "the button itself works";
}

}  // namespace
}  // namespace halvora::test
