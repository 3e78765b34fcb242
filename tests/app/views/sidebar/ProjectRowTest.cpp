#include "app/views/sidebar/ProjectRow.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <limits>

#include "app/views/LiveRowTime.h"
#include "app/views/kit/AppFont.h"
#include "app/views/kit/TabularDigits.h"
#include "app/views/kit/Theme.h"
#include "app/views/sidebar/WorkingBadge.h"
#include "app/views/sidebar/SidebarFixture.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class ProjectRowTest : public SidebarFixture {
 protected:
  // A white list 420 wide holding one row 12 below its top, as the
  // sidebar places it (room above for the running row's badge).
  ProjectRow& place(ProjectItem item, int width = 420) {
    host.resize(width, 80);
    fillBackground(host, Qt::white);
    row = std::make_unique<ProjectRow>(*state, std::move(item), icons, &host);
    row->setGeometry(0, 12, width, ProjectRow::minHeight);
    row->refresh();
    row->show();
    host.show();
    return *row;
  }
  static void hover(QWidget& widget, bool on) {
    if (on) {
      QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
      QApplication::sendEvent(&widget, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(&widget, &leave);
    }
  }
  // The colour at a point of the row, from a picture of the host.
  QColor at(const QImage& image, int x, int y) { return image.pixelColor(row->mapTo(&host, QPoint(x, y))); }

  QWidget host;
  std::unique_ptr<ProjectRow> row;
};

TEST_F(ProjectRowTest, FallbackColourIsTheIdsMagnitudeModSeven) {
  const struct {
    std::int64_t id;
    QColor color;
  } cases[] = {
      {0, QColor("#FF6A00")},
      {7, QColor("#FF6A00")},
      {-7, QColor("#FF6A00")},
      {13, QColor("#06B6D4")},
      {-9, QColor("#10B981")},
      // 2^63 mod 7 is 1; no absolute value of the smallest id is taken.
      {std::numeric_limits<std::int64_t>::min(), QColor("#6366F1")},
      {std::numeric_limits<std::int64_t>::max(), QColor("#FF6A00")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ProjectRow::bgColor(project(c.id, "x")), c.color);
    EXPECT_EQ(ProjectRow::bgColor(project(c.id, "x", "zz0000")), c.color) << "unreadable colour";
  }
  EXPECT_EQ(ProjectRow::bgColor(project(13, "x", " #112233 ")), QColor("#112233"));
}

TEST_F(ProjectRowTest, TheInitialTakesTheTextColourOnlyWhenBothColoursRead) {
  const struct {
    std::optional<std::string> bg, text;
    QColor letter;
  } cases[] = {
      {"#112233", "#FFEE00", QColor("#FFEE00")},
      {"#112233", "yellow", Qt::white},
      {"nope", "#FFEE00", Qt::white},
      {std::nullopt, "#FFEE00", Qt::white},
      {"#112233", std::nullopt, Qt::white},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectRow::letterColor(project(1, "x", c.bg, c.text)), c.letter);

  EXPECT_EQ(ProjectRow::initial("design"), "D");
  EXPECT_EQ(ProjectRow::initial(""), "");
  EXPECT_EQ(ProjectRow::initial(QString::fromUtf8("e\u0301clair")), QString::fromUtf8("E\u0301"));
  const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  EXPECT_EQ(ProjectRow::initial(family + "x"), family);
}

TEST_F(ProjectRowTest, NamesAreCutAfterThirtyUserPerceivedCharacters) {
  const QString accented = QString::fromUtf8("e\u0301");
  const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
  const struct {
    QString name, shown;
  } cases[] = {
      {QString(30, 'a'), QString(30, 'a')},
      {QString(31, 'a'), QString(30, 'a') + "..."},
      {accented.repeated(30), accented.repeated(30)},
      {accented.repeated(31), accented.repeated(30) + "..."},
      {flag.repeated(30), flag.repeated(30)},
      {flag.repeated(29) + "ab", flag.repeated(29) + "a..."},
      {QString(10000, 'w'), QString(30, 'w') + "..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ProjectRow::displayName(c.name), c.shown) << c.name.size();
}

TEST_F(ProjectRowTest, IconAddressParsesAsItIsElseEncodedAsAQuery) {
  EXPECT_EQ(ProjectRow::iconURL("https://cdn.example.com/p/1.png")->toString(), "https://cdn.example.com/p/1.png");
  EXPECT_EQ(ProjectRow::iconURL("a b")->toString(QUrl::FullyEncoded), "a%20b");
  EXPECT_EQ(ProjectRow::iconURL("https://cdn.example.com/my icon.png")->toString(QUrl::FullyEncoded),
            "https://cdn.example.com/my%20icon.png");
}

TEST_F(ProjectRowTest, PlainHoveredSelectedAndRunningLooks) {
  AppStateProbe::projectBaseTimes(*state)[5] = 3900;
  ProjectRow& shown = place(project(5, "Website redesign"));
  QImage image = grabAndSave(host, "row-plain.png");
  EXPECT_FALSE(shown.highlighted());
  EXPECT_EQ(shown.textColor(), Theme::gray950);
  EXPECT_EQ(shown.timeText(), "01:05");
  EXPECT_EQ(at(image, 200, 28), QColor(Qt::white));
  EXPECT_LE(colorDistance(at(image, 200, 55), Theme::gray100), 1) << "bottom divider";
  EXPECT_EQ(at(image, 13, 28), QColor("#8B5CF6")) << "fallback colour of id 5";
  EXPECT_EQ(shown.thumbRect(), QRect(11, 10, 36, 36));

  hover(shown, true);
  image = grabAndSave(host, "row-hovered.png");
  EXPECT_TRUE(shown.hovered());
  EXPECT_EQ(shown.textColor(), Theme::orange);
  EXPECT_LE(colorDistance(at(image, 200, 28), QColor::fromRgbF(1, 247.5f / 255, 242.25f / 255)), 2);
  hover(shown, false);

  state->selectedProjectId.set(5);
  shown.refresh();
  image = grabAndSave(host, "row-selected.png");
  EXPECT_TRUE(shown.highlighted());
  EXPECT_FALSE(shown.running());
  EXPECT_EQ(at(image, 200, 28), Theme::orange50);
  EXPECT_LE(colorDistance(at(image, 200, 55), Theme::gray100), 1) << "divider stays";
  EXPECT_EQ(shown.badge(), nullptr);
  EXPECT_EQ(shown.liveTime(), nullptr);

  runTimerOn(5, 4000);
  shown.refresh();
  image = grabAndSave(host, "row-running.png");
  EXPECT_TRUE(shown.running());
  ASSERT_NE(shown.badge(), nullptr);
  EXPECT_EQ(shown.badge()->pos(), shown.pos() + QPoint(14, -10));
  ASSERT_NE(shown.liveTime(), nullptr);
  EXPECT_EQ(shown.liveTime()->text(), "01:05");
  EXPECT_EQ(shown.liveTime()->toolTip(), "Tracked time on this project");
  // The 25 % border over the pale fill where the divider would be.
  EXPECT_LE(colorDistance(at(image, 200, 55), QColor::fromRgb(255, 217, 178)), 2) << "no divider";
  EXPECT_LE(colorDistance(at(image, 0, 28), QColor::fromRgb(255, 217, 178)), 2);
  state->setTodaySeconds(4000 + 600);
  EXPECT_EQ(shown.liveTime()->text(), "01:15");

  state->setIsTracking(false);
  shown.refresh();
  EXPECT_EQ(shown.badge(), nullptr);
  EXPECT_EQ(shown.liveTime(), nullptr);
}

// The ink width of one line of text drawn in the face at 20 px, the
// colours and the way (plain or with even digits) of the row's text.
int referenceInk(const QString& text, AppFont::W weight, bool tabular, const QColor& ink, const QColor& background) {
  QImage image(900, 40, QImage::Format_ARGB32);
  image.fill(background);
  QPainter painter(&image);
  painter.setPen(ink);
  const QFont& font = AppFont::inter(20, weight);
  const QRectF line(10, 0, 880, 40);
  if (tabular) {
    paintTabularDigits(painter, font, line, Qt::AlignLeft | Qt::AlignVCenter, text);
  } else {
    painter.setFont(font);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  painter.end();
  return inkBounds(image, image.rect(), background, ink).width();
}

// Names and times are 17.6 px text, not the 18 px Qt rounds a font to: a
// long name and a long time are measured against the face at 20 px. The
// running row's time is its own widget.
TEST_F(ProjectRowTest, NameAndTimeAreDrawnAtTheirFractionalSize) {
  const QString name = QStringLiteral("Quarterly client onboarding");
  AppStateProbe::projectBaseTimes(*state)[5] = 9'000'000'000'000'000'000;
  const struct {
    bool running;
    AppFont::W nameWeight, timeWeight;
    QColor ink, background;
    const char* picture;
  } cases[] = {
      {false, AppFont::W::regular, AppFont::W::medium, Theme::gray950, Qt::white, "row-long-plain.png"},
      {true, AppFont::W::bold, AppFont::W::bold, Theme::orange, Theme::orange50, "row-long-running.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    ProjectRow& shown = place(project(5, name.toStdString()), 760);
    if (c.running) runTimerOn(5);
    shown.refresh();
    const QImage image = grabAndSave(host, c.picture);
    const QString time = c.running ? shown.liveTime()->text() : shown.timeText();
    ASSERT_EQ(time, "2500000000000000:00");
    // Below the running row's badge, which reaches into the row's top.
    const auto inkIn = [&](const QRect& area) {
      const QRect band = QRect(area.left(), 14, area.width(), shown.height() - 16).translated(shown.pos());
      return inkBounds(image, band, c.background, c.ink).width();
    };
    EXPECT_NEAR(inkIn(shown.nameRect()), referenceInk(name, c.nameWeight, false, c.ink, c.background) * 0.88, 2.0);
    EXPECT_NEAR(inkIn(shown.timeRect()), referenceInk(time, c.timeWeight, true, c.ink, c.background) * 0.88, 2.0);
  }
}

TEST_F(ProjectRowTest, AClickAnywhereSelectsTheProject) {
  ProjectRow& shown = place(project(9, "Ops"));
  fake.log.clear();
  QTest::mouseClick(&shown, Qt::LeftButton, {}, QPoint(300, 5));
  EXPECT_EQ(state->selectedProjectId(), 9);
}

TEST_F(ProjectRowTest, NameTooltipShowsTheNameAsItIs) {
  for (const char* name : {"<b>x</b>", "Tom &amp; Jerry", "R&D <team>", "Ops"}) {
    ProjectRow& shown = place(project(3, name));
    QHelpEvent help(QEvent::ToolTip, shown.nameRect().center(), shown.mapToGlobal(shown.nameRect().center()));
    QApplication::sendEvent(&shown, &help);
    ASSERT_TRUE(QToolTip::isVisible());
    // As the tooltip's label reads it: markup when it looks like markup.
    const QString text = QToolTip::text();
    QTextDocument shownText;
    if (Qt::mightBeRichText(text)) {
      shownText.setHtml(text);
    } else {
      shownText.setPlainText(text);
    }
    EXPECT_EQ(shownText.toPlainText(), name);
    QToolTip::hideText();
  }
}

TEST_F(ProjectRowTest, HostileNamesDrawWithoutTrouble) {
  const QString names[] = {QString(10000, QChar(0x05D0)), QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD abc"),
                           QString("<img src=file:///etc/passwd>")};
  for (int i = 0; i < 3; ++i) {
    const QString& name = names[i];
    ProjectRow& shown = place(project(4, name.toStdString()));
    const QImage image = grabAndSave(host, "row-hostile-" + std::to_string(i) + ".png");
    EXPECT_EQ(at(image, 13, 28), QColor("#F59E0B")) << "drawn";
    EXPECT_LE(ProjectRow::displayName(name).size(), 33);
    EXPECT_GE(shown.nameRect().width(), 0);
  }
}

}  // namespace
}  // namespace halvora::test
