#include "app/views/kit/EmptyStateView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/views/kit/EmptyHintButton.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/WrappingText.h"
#include "support/ui/UiTest.h"

namespace halvora {
namespace {

TEST(EmptyStateViewTest, WithQueryAndHints) {
  int cleared = 0;
  int created = 0;
  std::vector<EmptyHint> hints;
  hints.emplace_back(std::nullopt, "Clear search", [&cleared] { ++cleared; });
  hints.emplace_back(QString("N"), "New task", [&created] { ++created; });
  EXPECT_NE(hints[0].id, hints[1].id);
  EmptyStateView view("No tasks match", QString("<b>design</b> review"),
                      "Check the spelling, or try a shorter name. Archived tasks are not searched.", std::move(hints));
  test::fillBackground(view, Qt::white);
  view.resize(420, 300);
  view.show();
  const QImage image = test::grabAndSave(view, "empty-state.png");

  ASSERT_TRUE(view.queryChip());
  EXPECT_EQ(view.queryChip()->text(), "<b>design</b> review");
  EXPECT_EQ(view.queryChip()->textFormat(), Qt::PlainText);
  EXPECT_LE(test::colorDistance(image.pixelColor(view.queryChip()->geometry().topLeft() + QPoint(3, 3)),
                                Theme::gray100),
            2);
  EXPECT_LE(view.text()->width(), 420 - 48);
  EXPECT_GT(view.text()->lineCount(280), 1);
  ASSERT_EQ(view.hintButtons().size(), 2U);
  EXPECT_EQ(view.hintButtons()[1]->hint().key, QString("N"));
  EXPECT_EQ(view.hintButtons()[1]->geometry().left() - view.hintButtons()[0]->geometry().right() - 1, 16);
  QTest::mouseClick(view.hintButtons()[0], Qt::LeftButton);
  QTest::mouseClick(view.hintButtons()[1], Qt::LeftButton);
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(created, 1);
}

TEST(EmptyStateViewTest, BareShowsOnlyTitleAndText) {
  EmptyStateView view("No projects yet", std::nullopt, "Projects you're added to on the dashboard show up here.", {});
  test::fillBackground(view, Qt::white);
  view.resize(420, 200);
  view.show();
  test::grabAndSave(view, "empty-state-bare.png");
  EXPECT_EQ(view.queryChip(), nullptr);
  EXPECT_TRUE(view.hintButtons().empty());
  EXPECT_EQ(view.title()->text(), "No projects yet");
}

}  // namespace
}  // namespace halvora
