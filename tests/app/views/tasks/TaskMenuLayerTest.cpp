#include "app/views/tasks/TaskMenuLayer.h"

#include <gtest/gtest.h>

#include <QTest>

#include "app/views/kit/PanelMenu.h"
#include "app/views/kit/Theme.h"
#include "app/views/tasks/TaskPanelFixture.h"

namespace halvora::test {
namespace {

using Kind = TaskMenuRequest::Kind;

class TaskMenuLayerTest : public TaskPanelFixture {};

TEST_F(TaskMenuLayerTest, PlacementKeepsTheMenuInsideThePanel) {
  const struct {
    const char* name;
    Kind kind;
    QRectF anchor;
    QSizeF panel;
    int entries;
    QPointF at;
  } cases[] = {
      {"actions below, right edges met", Kind::actions, {400, 100, 32, 32}, {600, 800}, 2, {242, 136}},
      {"move below, left edges met", Kind::move, {40, 100, 80, 20}, {600, 800}, 3, {40, 124}},
      {"pushed in from the right", Kind::move, {500, 100, 80, 20}, {600, 800}, 3, {412, 124}},
      {"narrow panel", Kind::move, {100, 100, 80, 20}, {150, 800}, 3, {8, 124}},
      {"never past the left margin", Kind::actions, {20, 100, 32, 32}, {600, 800}, 2, {8, 136}},
      {"above the trigger near the bottom", Kind::move, {40, 700, 80, 20}, {600, 800}, 3, {40, 569}},
      {"fitting neither", Kind::move, {40, 100, 80, 20}, {600, 220}, 3, {40, 8}},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskMenuLayer::place(c.kind, c.anchor, c.panel, c.entries), c.at) << c.name;
}

TEST_F(TaskMenuLayerTest, ActionEntriesFollowTheTaskAndTheRight) {
  const std::string at = "2025-03-04T09:15:30Z";
  const struct {
    const char* name;
    TaskItem task;
    bool canManage;
    std::vector<QString> titles;
    std::vector<PanelMenuItem::Tone> tones;
  } cases[] = {
      {"open", {.id = 1}, true, {"Mark as completed", "Archive task"},
       {PanelMenuItem::Tone::success, PanelMenuItem::Tone::danger}},
      {"mine done", {.id = 1, .myCompletedAt = at}, true, {"Reopen task", "Archive task"},
       {PanelMenuItem::Tone::normal, PanelMenuItem::Tone::danger}},
      {"all done, no right", {.id = 1, .completedAt = at}, false, {"Reopen task"}, {PanelMenuItem::Tone::normal}},
      {"archived", {.id = 1, .archived = true}, true, {}, {}},
      {"offline", {.id = -1, .offline = true}, true, {}, {}},
  };
  for (const auto& c : cases) {
    state->canManageTasks.set(c.canManage);
    const std::vector<PanelMenuItem> items = TaskMenuLayer::menuItems(*state, c.task, Kind::actions);
    std::vector<QString> titles;
    std::vector<PanelMenuItem::Tone> tones;
    for (const PanelMenuItem& item : items) {
      titles.push_back(item.title);
      tones.push_back(item.tone);
      EXPECT_FALSE(item.current);
      EXPECT_FALSE(item.dot.has_value());
    }
    EXPECT_EQ(titles, c.titles) << c.name;
    EXPECT_EQ(tones, c.tones) << c.name;
  }
}

TEST_F(TaskMenuLayerTest, MoveListMarksTheEffectiveSection) {
  state->sections.set({sections()[0], sections()[1], TaskSection{.id = 12, .name = "Odd", .hex = "nope"}});
  const std::pair<std::optional<std::int64_t>, int> cases[] = {{11, 1}, {std::nullopt, 0}, {999, 0}};
  for (const auto& [section, current] : cases) {
    const std::vector<PanelMenuItem> items = TaskMenuLayer::menuItems(*state, task(1, "t", section), Kind::move);
    ASSERT_EQ(items.size(), 3U);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i].current, i == current) << section.value_or(-1);
    EXPECT_EQ(items[0].dot, Theme::fromHexString(u"#64748B"));
    EXPECT_EQ(items[2].dot, Theme::gray400);
  }
}

TEST_F(TaskMenuLayerTest, CatcherClosesWithoutActingAndAVanishedTaskShowsNothing) {
  state->tasks.set({task(1, "Write copy")});
  QWidget panel;
  panel.resize(500, 400);
  int closes = 0;
  auto* layer = new TaskMenuLayer(*state, [&] { ++closes; }, &panel);
  panel.show();
  layer->setRequest(TaskMenuRequest{1, Kind::actions, QRectF(400, 40, 32, 32)});
  ASSERT_TRUE(layer->isVisible());
  ASSERT_NE(layer->menu(), nullptr);
  EXPECT_EQ(layer->geometry(), panel.rect());
  EXPECT_EQ(layer->menu()->pos(), QPoint(242, 76));
  QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(20, 300));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(calls().empty());

  // The task left the list: nothing drawn, clicks reach the panel.
  layer->setRequest(TaskMenuRequest{77, Kind::actions, QRectF(400, 40, 32, 32)});
  EXPECT_FALSE(layer->isVisible());
  EXPECT_EQ(panel.childAt(20, 300), nullptr);
}

}  // namespace
}  // namespace halvora::test
