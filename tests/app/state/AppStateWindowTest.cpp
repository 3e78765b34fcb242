#include <gtest/gtest.h>

#include <vector>

#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"

namespace halvora::test {
namespace {

class AppStateWindowTest : public AppStateFixture {
 protected:
  void SetUp() override { makeSignedIn(); }
};

TEST_F(AppStateWindowTest, ExpandingWithoutASelectionPicksTheFirstProjectUnlessThereIsNone) {
  AppState& s = *state;
  s.toggleExpanded();
  EXPECT_TRUE(s.isExpanded());
  EXPECT_EQ(s.selectedProjectId(), std::nullopt);
  s.toggleExpanded();
  EXPECT_TRUE(calls().empty());

  s.projects.set({ProjectItem{.id = 5}, ProjectItem{.id = 3}, ProjectItem{.id = 9}});
  AppStateProbe::embeddedTasks(s)[5] = {TaskItem{.id = 50, .title = "From the projects reply"}};
  s.toggleExpanded();
  EXPECT_EQ(s.selectedProjectId(), 5);
  EXPECT_EQ(ids(s.tasks()), (std::vector<std::int64_t>{50})) << "shown at once";
  run();
  EXPECT_EQ(calls().front(), "getTasks(5, false)");
  s.toggleExpanded();
  EXPECT_FALSE(s.isExpanded());
  EXPECT_EQ(s.selectedProjectId(), 5) << "collapsing keeps the selection";
  EXPECT_EQ(s.tasks().size(), 1u);
}

TEST_F(AppStateWindowTest, MaximisingFillsTheVisibleAreaAndRestoringPutsBackFrameAndMode) {
  AppState& s = *state;
  fake.frontWindowIndex = 1;
  fake.windowFrames = {{}, {.x = 200, .y = 120, .width = 482, .height = 700}};
  fake.screenFrame = WindowFrame{.x = 0, .y = 38, .width = 1512, .height = 944};
  s.toggleMaximized();
  EXPECT_TRUE(s.isMaximized());
  EXPECT_TRUE(s.isExpanded());
  EXPECT_EQ(s.maximizedSize(), (WindowSize{.width = 1512, .height = 944}));
  EXPECT_EQ(calls(), (Calls{"frontWindow", "windowFrame(1)", "visibleScreenFrame(1)"}))
      << "the frame moves after the values, in a work item of its own";
  run();
  EXPECT_EQ(calls(), (Calls{"setWindowFrame(1, 0 38 1512 944)"}));

  s.toggleMaximized();
  EXPECT_FALSE(s.isMaximized());
  EXPECT_FALSE(s.isExpanded()) << "back to compact";
  EXPECT_EQ(s.maximizedSize(), std::nullopt);
  run();
  EXPECT_EQ(calls(), (Calls{"frontWindow", "setWindowFrame(1, 200 120 482 700)"}));
}

TEST_F(AppStateWindowTest, WithoutAWindowOrAScreenTheValuesStillSwitch) {
  AppState& s = *state;
  s.toggleMaximized();
  run();
  EXPECT_EQ(calls(), (Calls{"frontWindow", "visibleScreenFrame(nil)"}));
  EXPECT_EQ(s.maximizedSize(), (WindowSize{.width = 1440, .height = 900}));
  fake.frontWindowIndex = 0;  // a window appeared: still no frame to put back
  fake.windowFrames = {{.x = 1, .y = 2, .width = 3, .height = 4}};
  s.toggleMaximized();
  run();
  EXPECT_EQ(calls(), (Calls{"frontWindow"}));
  EXPECT_FALSE(s.isMaximized());
}

}  // namespace
}  // namespace halvora::test
