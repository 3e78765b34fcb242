#include "app/views/kit/PanelMenu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/views/kit/PanelMenuRow.h"
#include "app/views/kit/Theme.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

using Tone = PanelMenuItem::Tone;

void setHover(QWidget* widget, bool hover) {
  if (hover) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }
}

// The pixel of `area` nearest to `color`, as a distance.
int nearest(const QImage& image, const QRect& area, const QColor& color) {
  int best = 255;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      best = std::min(best, test::colorDistance(image.pixelColor(x, y), color));
  return best;
}

// A host that keeps at most one menu, as the task panel does.
struct Host {
  QWidget window;
  std::unique_ptr<PanelMenu> menu;
  std::vector<std::string> calls;

  void open(const QString& title, std::function<void()> action) {
    menu = std::make_unique<PanelMenu>(title, 180, std::vector<PanelMenuItem>{{.title = "Open", .action = action}},
                                       [this] {
                                         calls.push_back("close");
                                         menu.release()->deleteLater();
                                       },
                                       &window);
    menu->show();
  }
};

TEST(PanelMenuTest, ChoosingARowClosesTheMenuBeforeTheAction) {
  Host host;
  host.window.resize(300, 200);
  host.open("first", [&host] {
    host.calls.push_back("action");
    host.open("second", [] {});
  });
  QTest::mouseClick(host.menu->rows().front(), Qt::LeftButton);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"close", "action"}));
  // The action's new menu stays open.
  ASSERT_NE(host.menu, nullptr);
  EXPECT_EQ(host.menu->findChild<QLabel*>()->text(), "second");
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(PanelMenuTest, RowColoursFollowToneHoverAndCurrent) {
  struct Case {
    Tone tone;
    bool hover;
    bool current;
    QColor background, text, icon;
  };
  const QColor clear = Qt::transparent;
  const std::vector<Case> cases = {
      {Tone::normal, false, false, clear, Theme::gray700, Theme::gray500},
      {Tone::normal, false, true, clear, Theme::gray900, Theme::gray500},
      {Tone::normal, true, false, Theme::gray100, Theme::gray700, Theme::gray500},
      {Tone::normal, true, true, Theme::gray100, Theme::gray900, Theme::gray500},
      {Tone::success, false, false, clear, Theme::gray700, Theme::gray500},
      {Tone::success, true, false, Theme::emerald50, Theme::emerald700, Theme::emerald600},
      {Tone::success, true, true, Theme::emerald50, Theme::emerald700, Theme::emerald600},
      {Tone::danger, false, true, clear, Theme::gray900, Theme::gray500},
      {Tone::danger, true, false, Theme::red50, Theme::red700, Theme::red600},
      {Tone::danger, true, true, Theme::red50, Theme::red700, Theme::red600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.tone)) + (c.hover ? " hovered" : "") + (c.current ? " current" : ""));
    PanelMenuRow row({.title = "MMMMMMMM", .icon = LucideIcon::archive(), .tone = c.tone, .current = c.current}, {});
    row.resize(200, 32);
    setHover(&row, c.hover);
    EXPECT_EQ(row.backgroundColor(), c.background);
    EXPECT_EQ(row.textColor(), c.text);
    EXPECT_EQ(row.iconColor(), c.icon);

    // Drawn over white: the background in the gap above the text, the text
    // and icon colours somewhere in their glyphs.
    QWidget backdrop;
    test::fillBackground(backdrop, Qt::white);
    backdrop.resize(200, 32);
    row.setParent(&backdrop);
    row.move(0, 0);
    const QImage image = backdrop.grab().toImage();
    const QColor expectedBackground = c.hover ? c.background : QColor(Qt::white);
    EXPECT_LE(test::colorDistance(image.pixelColor(100, 3), expectedBackground), 1);
    EXPECT_LE(nearest(image, QRect(31, 8, 60, 16), c.text), 12);
    EXPECT_LE(nearest(image, QRect(8, 8, 15, 15), c.icon), 12);
    if (c.current) {
      EXPECT_LE(nearest(image, QRect(178, 9, 14, 14), Theme::orange600), 12);
    }
    row.setParent(nullptr);
  }
}

TEST(PanelMenuTest, ADotIsDrawnInsteadOfTheIcon) {
  QWidget backdrop;
  test::fillBackground(backdrop, Qt::white);
  backdrop.resize(200, 32);
  PanelMenuRow row({.title = "Doing", .icon = LucideIcon::maximize(), .dot = QColor(Qt::red)}, {}, &backdrop);
  row.resize(200, 32);
  const QImage image = backdrop.grab().toImage();
  EXPECT_EQ(image.pixelColor(12, 16), QColor(Qt::red));
  // Where maximize's corners would be, beyond the dot: nothing.
  EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(20, 22), QColor(Qt::white));
}

TEST(PanelMenuTest, WithoutItemsTheCardIsItsPaddingAndTitle) {
  PanelMenu empty(std::nullopt, 180, {}, {});
  EXPECT_EQ(empty.height(), 8);
  EXPECT_EQ(empty.width(), 180);
  PanelMenu titled(QString("Move to"), 180, {}, {});
  const QLabel* title = titled.findChild<QLabel*>();
  EXPECT_EQ(titled.height(), 8 + title->sizeHint().height());
  PanelMenu two(std::nullopt, 190, {{.title = "a"}, {.title = "b"}}, {});
  EXPECT_EQ(two.height(), 8 + 2 * 32);
}

TEST(PanelMenuTest, TitlesAreShownLiterallyOnOneElidedLine) {
  const std::vector<std::pair<QString, QString>> titles = {
      {"<b>x</b>", "<b>x</b>"},
      {"R&D", "R&D"},
      {"first\nsecond", "first second"},
      {QString("a\r\nb") + QChar::LineSeparator + "c", "a  b c"},
  };
  for (const auto& [title, shown] : titles) {
    PanelMenuRow row({.title = title}, {});
    row.resize(180, 32);
    EXPECT_EQ(row.shownTitle(), shown) << title.toStdString();
  }
  PanelMenu menu(QString("<i>Move</i> to"), 180, {{.title = QString(300, 'w')}}, {});
  EXPECT_EQ(menu.findChild<QLabel*>()->textFormat(), Qt::PlainText);
  const QString shown = menu.rows().front()->shownTitle();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LT(shown.size(), 40);
  EXPECT_EQ(menu.rows().front()->height(), 32);
}

TEST(PanelMenuTest, Pictures) {
  QWidget host;
  test::fillBackground(host, Theme::appBg);
  host.resize(460, 250);
  PanelMenu move(QString("Move to"), 180,
                 {{.title = "To do", .dot = Theme::fromHexString(u"#64748B")},
                  {.title = "In progress", .dot = Theme::fromHexString(u"#FF6A00"), .current = true},
                  {.title = "Done <b>now</b> & later", .dot = Theme::fromHexString(u"#059669")}},
                 {}, &host);
  move.move(20, 16);
  PanelMenu actions(std::nullopt, 190,
                    {{.title = "Mark as completed", .icon = LucideIcon::circleCheck(), .tone = Tone::success},
                     {.title = "Archive task", .icon = LucideIcon::archive(), .tone = Tone::danger}},
                    {}, &host);
  actions.move(240, 16);
  host.show();
  test::grabAndSave(host, "panel-menu.png");
  setHover(actions.rows()[1], true);
  setHover(move.rows()[1], true);
  const QImage hovered = test::grabAndSave(host, "panel-menu-hover.png");
  EXPECT_LE(test::colorDistance(hovered.pixelColor(240 + 4 + 100, 16 + 4 + 32 + 3), Theme::red50), 1);
}

}  // namespace
}  // namespace halvora
