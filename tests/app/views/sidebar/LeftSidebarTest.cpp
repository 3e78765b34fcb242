#include "app/views/sidebar/LeftSidebar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "app/views/TodaySecondsText.h"
#include "app/views/kit/DebouncedTextField.h"
#include "app/views/kit/EmptyStateView.h"
#include "app/views/kit/Theme.h"
#include "app/views/screens/TrackingDisabledView.h"
#include "app/views/sidebar/PlayPauseButton.h"
#include "app/views/sidebar/ProjectList.h"
#include "app/views/sidebar/ProjectRow.h"
#include "app/views/sidebar/ProjectSearchField.h"
#include "app/views/sidebar/ProjectSkeleton.h"
#include "app/views/sidebar/SidebarFixture.h"
#include "app/views/sidebar/SidebarFooter.h"
#include "app/views/sidebar/TrackingCard.h"
#include "support/TestHttpServer.h"
#include "support/QtEventLoop.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class LeftSidebarTest : public SidebarFixture {
 protected:
  LeftSidebar& show(bool compact = true) {
    bar = std::make_unique<LeftSidebar>(*state, compact, executor, icons);
    bar->resize(compact ? 466 : 450, 640);
    bar->show();
    settle();
    return *bar;
  }
  QImage picture(const std::string& name) {
    QWidget page;
    fillBackground(page, Theme::appBg);
    page.resize(bar->width() + 16, bar->height() + 16);
    bar->setParent(&page);
    bar->move(8, 8);
    page.show();
    settle();
    const QImage image = grabAndSave(page, name);
    bar->setParent(nullptr);
    bar->show();
    return image;
  }

  std::unique_ptr<LeftSidebar> bar;
};

TEST_F(LeftSidebarTest, PlayPauseEnabledRule) {
  const struct {
    bool tracking, enabled, suspended;
    std::optional<std::int64_t> selected;
    bool expected;
  } cases[] = {
      {true, false, true, std::nullopt, true},  // a running timer can always be stopped
      {false, true, false, 4, true},
      {false, false, false, 4, false},
      {false, true, true, 4, false},
      {false, true, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    state->trackingEnabled.set(c.enabled);
    state->suspended.set(c.suspended);
    state->selectedProjectId.set(c.selected);
    state->setIsTracking(c.tracking);
    EXPECT_EQ(PlayPauseButton::enabledFor(*state), c.expected)
        << c.tracking << c.enabled << c.suspended << c.selected.has_value();
  }
}

TEST_F(LeftSidebarTest, TrackingCardLooks) {
  listMany(3);
  state->setTodaySeconds(2 * 3600 + 5 * 60 + 9);
  LeftSidebar& shown = show();
  EXPECT_EQ(shown.card()->time()->text(), "02:05:09");
  EXPECT_FALSE(shown.card()->button()->isEnabled()) << "nothing selected";
  QImage image = picture("sidebar-idle.png");
  const QPoint button = shown.card()->button()->mapTo(bar.get(), QPoint(6, 6)) + QPoint(8, 8);
  EXPECT_EQ(shown.card()->button()->size(), QSize(64, 64));
  // Orange at 5 % over the card's pale orange.
  EXPECT_LE(colorDistance(image.pixelColor(button), QColor::fromRgb(255, 240, 225)), 2);

  runTimerOn(2, 7200);
  image = picture("sidebar-tracking.png");
  EXPECT_TRUE(shown.card()->button()->isEnabled());
  EXPECT_TRUE(shown.card()->button()->tracking());
  EXPECT_EQ(image.pixelColor(button), Theme::orange);
  EXPECT_EQ(image.pixelColor(shown.card()->mapTo(bar.get(), QPoint(3, 40)) + QPoint(8, 8)), Theme::orange50);
}

TEST_F(LeftSidebarTest, ListChoice) {
  state->isLoadingProjects.set(true);
  LeftSidebar& shown = show();
  ProjectList& projects = *shown.list();
  EXPECT_EQ(projects.content(), ProjectList::Content::skeleton);
  ASSERT_NE(projects.skeleton(), nullptr);
  EXPECT_EQ(projects.skeleton()->y(), 12);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(projects.skeleton()->nameBar(i).width(), ProjectSkeleton::widths[i]);
  EXPECT_EQ(ProjectSkeleton::widths, (std::array<int, 6>{170, 130, 190, 150, 205, 115}));
  SkeletonPulse& pulse = projects.skeleton()->pulse();
  EXPECT_EQ(pulse.state(), QAbstractAnimation::Running);
  EXPECT_EQ(pulse.loopCount(), -1);
  pulse.pause();
  for (const auto& [ms, opacity] : {std::pair{0, 0.45}, std::pair{450, 0.725}, std::pair{900, 1.0},
                                    std::pair{1800, 0.45}, std::pair{2700, 1.0}}) {
    pulse.setCurrentTime(ms);
    EXPECT_NEAR(projects.skeleton()->opacity(), opacity, 0.01) << ms;
  }
  pulse.setCurrentTime(0);
  picture("sidebar-skeleton.png");

  // A reload while rows are listed keeps them.
  listMany(2);
  state->isLoadingProjects.set(true);
  settle();
  EXPECT_EQ(projects.content(), ProjectList::Content::rows);
  EXPECT_EQ(projects.rows().size(), 2u);
  state->isLoadingProjects.set(false);

  const struct {
    int projects;
    std::string search;
    const char* title;
    const char* text;
  } empties[] = {
      {0, "", "No projects yet", "Projects you're added to on the dashboard show up here."},
      {0, " \t ", "No projects yet", "Projects you're added to on the dashboard show up here."},
      {2, "zebra", "No projects match your search", "Check the spelling, or try a shorter name."},
  };
  for (const auto& c : empties) {
    listMany(c.projects);
    state->projectSearch.set(c.search);
    settle();
    EXPECT_EQ(projects.content(), ProjectList::Content::empty) << c.search;
    ASSERT_NE(projects.emptyState(), nullptr);
    EXPECT_EQ(projects.emptyState()->title()->text(), c.title);
    picture(c.projects ? "sidebar-no-match.png" : "sidebar-no-projects.png");
  }
  state->projectSearch.set("  ");
  settle();
  EXPECT_EQ(projects.content(), ProjectList::Content::rows) << "a blank search lists every project";
}

TEST_F(LeftSidebarTest, TrackingDisabledLeavesTheNoticeAndTheFooter) {
  listMany(2);
  state->trackingEnabled.set(false);
  LeftSidebar& shown = show();
  ASSERT_NE(shown.disabledView(), nullptr);
  EXPECT_EQ(shown.disabledView()->title()->text(), "Tracking is Disabled");
  EXPECT_FALSE(shown.card()->isVisible());
  EXPECT_FALSE(shown.search()->isVisible());
  EXPECT_FALSE(shown.scroll()->isVisible());
  EXPECT_TRUE(shown.footer()->isVisibleTo(&shown));
  picture("sidebar-tracking-disabled.png");
  state->trackingEnabled.set(true);
  settle();
  EXPECT_EQ(shown.disabledView(), nullptr);
  EXPECT_TRUE(shown.card()->isVisible());
}

TEST_F(LeftSidebarTest, SearchIsWrittenOnce150MsAfterTheLastKeyOrAtOnceOnReturn) {
  listMany(12);
  LeftSidebar& shown = show();
  int writes = 0;
  Subscription counting = state->projectSearch.subscribe([&](const std::string&) { ++writes; });
  writes = 0;
  DebouncedTextField& field = *shown.search()->field();
  QTest::keyClicks(&field, "Proj");
  clock.advance(std::chrono::milliseconds(149));
  settle();
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(shown.search()->placeholder()->isVisibleTo(&shown)) << "the hint follows the stored search";
  QTest::keyClicks(&field, "ect 1");
  clock.advance(std::chrono::milliseconds(149));
  settle();
  EXPECT_EQ(writes, 0);
  clock.advance(std::chrono::milliseconds(1));
  settle();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(state->projectSearch(), "Project 1");
  EXPECT_FALSE(shown.search()->placeholder()->isVisibleTo(&shown));
  EXPECT_EQ(shown.list()->rows().size(), 4u) << "1, 10, 11, 12";

  QTest::keyClick(&field, Qt::Key_2);
  QTest::keyClick(&field, Qt::Key_Return);
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(state->projectSearch(), "Project 12");
  clock.advance(std::chrono::milliseconds(500));
  settle();
  EXPECT_EQ(writes, 2);
}

TEST_F(LeftSidebarTest, AnUnrelatedWriteKeepsTheTypedSearchAndItsWaitingWrite) {
  listMany(12);
  LeftSidebar& shown = show();
  DebouncedTextField& field = *shown.search()->field();
  QTest::keyClicks(&field, "Project 1");
  clock.advance(std::chrono::milliseconds(100));
  state->isSocketConnected.set(!state->isSocketConnected());
  settle();
  EXPECT_EQ(field.text(), "Project 1");
  clock.advance(std::chrono::milliseconds(50));
  settle();
  EXPECT_EQ(state->projectSearch(), "Project 1") << "the waiting write still lands";
  EXPECT_EQ(shown.list()->rows().size(), 4u);

  // A change of the search itself still replaces the text.
  state->projectSearch.set("Project 3");
  settle();
  EXPECT_EQ(field.text(), "Project 3");
}

TEST_F(LeftSidebarTest, ExpandedIsExactly450Wide) {
  LeftSidebar& shown = show(false);
  EXPECT_EQ(shown.minimumWidth(), 450);
  EXPECT_EQ(shown.maximumWidth(), 450);
  shown.setCompact(true);
  EXPECT_EQ(shown.maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_EQ(shown.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST_F(LeftSidebarTest, RowsAreKeptByIdAcrossReloads) {
  TestHttpServer server;
  server.handle("GET", "/i.png", [](const TestHttpServer::RecordedRequest&) {
    return TestHttpServer::Answer{.headers = {{"Content-Type", "image/png"}}, .body = "not really"};
  });
  std::vector<ProjectItem> three = {project(1, "One", std::nullopt, std::nullopt, server.url("/i.png")),
                                    project(2, "Two", std::nullopt, std::nullopt, server.url("/i.png")),
                                    project(3, "Three", std::nullopt, std::nullopt, server.url("/i.png"))};
  list(three);
  LeftSidebar& shown = show();
  ASSERT_TRUE(runEventsUntil([&] { return server.requests().size() == 3; }));
  const std::vector<ProjectRow*> before = shown.list()->rows();
  ASSERT_EQ(before.size(), 3u);

  three[1].name = "Two renamed";
  list(three);
  EXPECT_EQ(shown.list()->rows(), before);
  EXPECT_EQ(before[1]->project().name, "Two renamed");

  // Recency re-sort: the same rows slide to their new places.
  // As the state re-sorts: the count and the list in one burst.
  state->listReorders.set(state->listReorders() + 1);
  state->projects.set({three[2], three[0], three[1]});
  settle();
  const std::vector<ProjectRow*> resorted = shown.list()->rows();
  EXPECT_EQ(resorted, (std::vector<ProjectRow*>{before[2], before[0], before[1]}));
  QParallelAnimationGroup& moves = shown.list()->moves();
  EXPECT_EQ(moves.state(), QAbstractAnimation::Running);
  EXPECT_EQ(moves.duration(), ProjectList::moveMs);
  moves.setCurrentTime(ProjectList::moveMs);
  EXPECT_EQ(resorted[0]->y(), 12);
  EXPECT_EQ(resorted[1]->y(), 12 + 56 + 5);
  EXPECT_EQ(resorted[2]->y(), 12 + 2 * (56 + 5));

  QPointer<ProjectRow> gone = before[0];
  list({three[2], three[1]});
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(shown.list()->rows(), (std::vector<ProjectRow*>{before[2], before[1]}));
  runEventsFor(std::chrono::milliseconds(50));
  EXPECT_EQ(server.requests().size(), 3u) << "no second fetch for a kept row";
}

TEST_F(LeftSidebarTest, ARunningSlideGoesOnThroughOtherWritesAndALaterResortStartsWhereTheRowsAre) {
  const std::vector<ProjectItem> three = {project(1, "One"), project(2, "Two"), project(3, "Three")};
  list(three);
  LeftSidebar& shown = show();
  const std::vector<ProjectRow*> rows = shown.list()->rows();
  const auto tops = [&] {
    std::vector<int> found;
    for (ProjectRow* row : rows) found.push_back(row->y());
    return found;
  };
  state->listReorders.set(state->listReorders() + 1);
  state->projects.set({three[2], three[0], three[1]});
  settle();
  QParallelAnimationGroup& moves = shown.list()->moves();
  ASSERT_EQ(moves.state(), QAbstractAnimation::Running);
  moves.pause();  // the test moves the time
  moves.setCurrentTime(100);
  const std::vector<int> midway = tops();

  // Unrelated writes, and a reload of the same order.
  state->isSocketConnected.set(!state->isSocketConnected());
  state->projects.set({three[2], three[0], three[1]});
  settle();
  EXPECT_EQ(moves.state(), QAbstractAnimation::Paused) << "not stopped";
  EXPECT_EQ(tops(), midway) << "no jump";
  moves.setCurrentTime(200);
  EXPECT_NE(tops(), midway) << "still sliding";

  // Back to the first order while sliding: from where the rows are.
  const std::vector<int> before = tops();
  state->listReorders.set(state->listReorders() + 1);
  state->projects.set(three);
  settle();
  ASSERT_EQ(moves.state(), QAbstractAnimation::Running);
  moves.pause();
  moves.setCurrentTime(0);
  EXPECT_EQ(tops(), before);
  moves.setCurrentTime(ProjectList::moveMs);
  EXPECT_EQ(tops(), (std::vector<int>{12, 12 + 56 + 5, 12 + 2 * (56 + 5)}));
}

TEST_F(LeftSidebarTest, AThousandProjectsAreAllBuilt) {
  listMany(1000);
  LeftSidebar& shown = show();
  EXPECT_EQ(shown.list()->rows().size(), 1000u);
  const int all = 12 + 1000 * 56 + 999 * 5;
  EXPECT_EQ(shown.list()->heightForWidth(450), all);
  EXPECT_EQ(shown.list()->height(), all) << "the scroll area holds every row";
}

}  // namespace
}  // namespace halvora::test
