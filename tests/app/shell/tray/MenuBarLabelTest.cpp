#include "app/shell/tray/MenuBarLabel.h"

#include <gtest/gtest.h>

#include <QTextDocument>

#include "app/shell/tray/TrayIcon.h"

namespace halvora {
namespace {

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(MenuBarLabelTest, TextIsTheTimeAndTheTitleCutToTwentyGraphemes) {
  struct Case {
    const char* name;
    std::int64_t seconds;
    std::optional<std::string> title;
    std::string text;
  };
  const std::string twenty = repeat("a", 20);
  const std::string family = "👩‍👩‍👧";  // one grapheme of five code points
  const Case cases[] = {
      {"zero", 0, std::nullopt, "00:00:00"},
      {"negative", -1, std::nullopt, "00:00:00"},
      {"hours minutes seconds", 3725, std::nullopt, "01:02:05"},
      {"hours not capped", 360000, std::nullopt, "100:00:00"},
      {"20 kept whole", 3725, twenty, "01:02:05  ·  " + twenty},
      {"21 cut to 19 and an ellipsis", 3725, twenty + "b", "01:02:05  ·  " + repeat("a", 19) + "…"},
      {"emoji cut between graphemes", 5, repeat(family, 21), "00:00:05  ·  " + repeat(family, 19) + "…"},
      {"accented letters count once", 5, repeat("e\xCC\x81", 20), "00:00:05  ·  " + repeat("e\xCC\x81", 20)},
  };
  for (const Case& c : cases) {
    const MenuBarLabel label{.todaySeconds = c.seconds, .tracking = true, .taskTitle = c.title};
    EXPECT_EQ(label.text().toStdString(), c.text) << c.name;
    EXPECT_EQ(label.toolTip(), label.text()) << c.name;
  }
}

TEST(MenuBarLabelTest, NotTrackingIsTheInactiveImageAlone) {
  const MenuBarLabel idle{.todaySeconds = 3725, .tracking = false, .taskTitle = "Task"};
  EXPECT_TRUE(idle.text().isEmpty());
  EXPECT_TRUE(idle.toolTip().isEmpty());
  EXPECT_EQ(idle.image().cacheKey(), TrayIcon::inactive().cacheKey());
  const MenuBarLabel running{.todaySeconds = 3725, .tracking = true};
  EXPECT_EQ(running.image().cacheKey(), TrayIcon::active().cacheKey());
}

TEST(MenuBarLabelTest, TooltipThatLooksLikeMarkupIsEscaped) {
  const MenuBarLabel label{.todaySeconds = 1, .tracking = true, .taskTitle = "R&D <b>1</b>"};
  EXPECT_EQ(label.text(), "00:00:01  ·  R&D <b>1</b>");
  ASSERT_TRUE(Qt::mightBeRichText(label.toolTip()));
  // Qt's rich-text reading of the tooltip gives back the literal text.
  QTextDocument document;
  document.setHtml(label.toolTip());
  EXPECT_EQ(document.toPlainText(), label.text());
}

}  // namespace
}  // namespace halvora
