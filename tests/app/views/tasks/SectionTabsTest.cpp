#include "app/views/tasks/SectionTabs.h"

#include <gtest/gtest.h>

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/views/tasks/ArrowButton.h"
#include "app/views/tasks/TabButton.h"
#include "app/views/tasks/TaskPanelFixture.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

using Stop = SectionTabs::FadeStop;

class SectionTabsTest : public TaskPanelFixture {
 protected:
  // Nine sections with long names: the strip overflows at 360.
  void manySections() {
    std::vector<TaskSection> list;
    for (int i = 0; i < 9; ++i) {
      list.push_back({.id = 100 + i, .name = "Section number " + std::to_string(i), .position = i, .hex = "#F59E0B"});
    }
    state->sections.set(list);
  }
  void finishAnimation(SectionTabs& tabs) {
    if (tabs.scrollAnimation()->state() == QAbstractAnimation::Running) {
      tabs.scrollAnimation()->setCurrentTime(tabs.scrollAnimation()->duration());
    }
    pump();
  }
};

TEST_F(SectionTabsTest, ItemsCountTasksAllAsTheSumOfTheSections) {
  TaskItem archived = task(4, "Gone", 11);
  archived.archived = true;
  state->tasks.set({task(1, "a", 10), task(2, "b", 11), task(3, "c", 999), archived, task(5, "d", std::nullopt)});
  const std::vector<SectionTabs::Item> items = SectionTabs::items(*state);
  ASSERT_EQ(items.size(), 4U);
  EXPECT_EQ(items[0], (SectionTabs::Item{0, std::nullopt, "All", std::nullopt, 4}));
  EXPECT_EQ(items[1], (SectionTabs::Item{1, 10, "To do", "#64748B", 3}));
  EXPECT_EQ(items[2].count, 1);
  EXPECT_EQ(items[3].count, 0);
  EXPECT_EQ(items[0].count, items[1].count + items[2].count + items[3].count);
  state->sections.set({});
  const std::vector<SectionTabs::Item> bare = SectionTabs::items(*state);
  ASSERT_EQ(bare.size(), 1U);
  EXPECT_EQ(bare[0].count, 4);
}

TEST_F(SectionTabsTest, ArrowsAndFadeStops) {
  const struct {
    double contentW, viewW, contentX;
    SectionTabs::Arrows arrows;
  } arrowCases[] = {
      {301, 300, 0, {false, false}},     // one pt wider: no overflow
      {600, 300, -0.5, {false, true}},   // at the start
      {600, 300, -300, {true, false}},   // at the end
      {600, 300, -299.5, {true, false}}, // within 1 of the end
      {600, 300, -100, {true, true}},
  };
  for (const auto& c : arrowCases) {
    EXPECT_EQ(SectionTabs::arrows(c.contentW, c.viewW, c.contentX), c.arrows) << c.contentW << " " << c.contentX;
  }
  using A = std::array<Stop, 4>;
  EXPECT_EQ(SectionTabs::fadeStops(300, {}), (A{Stop{true, 0}, Stop{true, 0}, Stop{true, 1}, Stop{true, 1}}));
  EXPECT_EQ(SectionTabs::fadeStops(400, {true, true}),
            (A{Stop{false, 0}, Stop{true, 0.11}, Stop{true, 0.89}, Stop{false, 1}}));
  EXPECT_EQ(SectionTabs::fadeStops(80, {true, true}),
            (A{Stop{false, 0}, Stop{true, 0.5}, Stop{true, 0.5}, Stop{false, 1}}));
  EXPECT_EQ(SectionTabs::fadeStops(0, {false, true})[2].location, 0.5);
}

TEST_F(SectionTabsTest, PageTargets) {
  // Tabs every 100 from 0; a 300-wide strip pages by 210.
  std::map<int, double> edges;
  for (int id = 0; id < 8; ++id) edges[id] = id * 100.0;
  EXPECT_EQ(SectionTabs::pageTarget(0, 300, 1, 8, edges), 2);       // target 210
  EXPECT_EQ(SectionTabs::pageTarget(-200, 300, 1, 8, edges), 4);    // target 410
  EXPECT_EQ(SectionTabs::pageTarget(-400, 300, -1, 8, edges), 1);   // target 190
  EXPECT_EQ(SectionTabs::pageTarget(-150, 300, -1, 8, edges), 0);   // target < 0: "All"
  EXPECT_EQ(SectionTabs::pageTarget(-300, 300, -1, 8, {}), 0);      // nothing measured
  EXPECT_EQ(SectionTabs::pageTarget(0, 300, 1, 8, {}), 7);
  // One tab wider than a page: the next tab after the left edge.
  const std::map<int, double> wide{{0, 0}, {1, 50}, {2, 700}, {3, 1400}};
  EXPECT_EQ(SectionTabs::pageTarget(-50, 300, 1, 4, wide), 2);
  // Edges of tabs that are gone are not read.
  EXPECT_EQ(SectionTabs::pageTarget(0, 300, 1, 2, edges), 1);
}

TEST_F(SectionTabsTest, OverflowShowsArrowsFadesAndPages) {
  manySections();
  state->tasks.set({task(1, "a", 100), task(2, "b", 104)});
  SectionTabs tabs(*state);
  fillBackground(tabs, Qt::white);
  tabs.resize(360, tabs.height());
  tabs.show();
  pump();
  EXPECT_EQ(tabs.tabs().size(), 10U);
  EXPECT_TRUE(tabs.rightArrow()->isVisible());
  EXPECT_FALSE(tabs.leftArrow()->isVisible());
  QTest::mouseClick(tabs.rightArrow(), Qt::LeftButton, {}, tabs.rightArrow()->circle().center().toPoint());
  EXPECT_EQ(tabs.scrollAnimation()->duration(), SectionTabs::pageMillis);
  finishAnimation(tabs);
  const int offset = tabs.scrollArea()->horizontalScrollBar()->value();
  EXPECT_GT(offset, 0);
  // The page ends with a tab's left edge at the strip's left edge.
  EXPECT_TRUE(std::ranges::any_of(tabs.tabs(), [offset](TabButton* tab) { return tab->x() == offset; }));
  EXPECT_TRUE(tabs.leftArrow()->isVisible());
  EXPECT_TRUE(tabs.rightArrow()->isVisible());
  grabAndSave(tabs, "tabs-both-arrows.png");
  QTest::mouseClick(tabs.leftArrow(), Qt::LeftButton, {}, tabs.leftArrow()->circle().center().toPoint());
  finishAnimation(tabs);
  EXPECT_EQ(tabs.scrollArea()->horizontalScrollBar()->value(), 0);
  EXPECT_FALSE(tabs.leftArrow()->isVisible());
}

TEST_F(SectionTabsTest, FilterChangesCentreTheirTabButTheActiveTabClickChangesNothing) {
  manySections();
  SectionTabs tabs(*state);
  tabs.resize(360, tabs.height());
  tabs.show();
  pump();
  // Set elsewhere: the tab far right comes to the centre.
  state->sectionFilter.set(107);
  pump();
  EXPECT_EQ(tabs.scrollAnimation()->duration(), SectionTabs::centreMillis);
  finishAnimation(tabs);
  TabButton* active = tabs.tabs()[8];
  EXPECT_TRUE(active->active());
  const double centre = active->x() + active->width() / 2.0 - tabs.scrollArea()->horizontalScrollBar()->value();
  EXPECT_NEAR(centre, tabs.viewWidth() / 2, 1);

  // Scrolled away by hand, a click on the active tab neither moves the
  // strip nor changes the filter.
  tabs.scrollArea()->horizontalScrollBar()->setValue(tabs.tabs()[7]->x());
  const int before = tabs.scrollArea()->horizontalScrollBar()->value();
  QTest::mouseClick(active, Qt::LeftButton);
  pump();
  EXPECT_EQ(state->sectionFilter(), 107);
  EXPECT_EQ(tabs.scrollAnimation()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(tabs.scrollArea()->horizontalScrollBar()->value(), before);

  // "All" clears the filter; a filter no tab has leaves all tabs inactive.
  QTest::mouseClick(tabs.tabs()[0], Qt::LeftButton);
  pump();
  EXPECT_EQ(state->sectionFilter(), std::nullopt);
  state->sectionFilter.set(4242);
  pump();
  EXPECT_TRUE(std::ranges::none_of(tabs.tabs(), [](TabButton* tab) { return tab->active(); }));
}

}  // namespace
}  // namespace halvora::test
