#include "app/views/tasks/RightTaskPanel.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include "app/views/kit/DebouncedTextField.h"
#include "app/views/kit/ElidingLabel.h"
#include "app/views/kit/EmptyHintButton.h"
#include "app/views/kit/EmptyStateView.h"
#include "app/views/kit/PanelMenu.h"
#include "app/views/kit/Theme.h"
#include "app/views/kit/UiButton.h"
#include "app/views/kit/UiFieldChrome.h"
#include "app/views/tasks/AddTaskButton.h"
#include "app/views/tasks/ArrowButton.h"
#include "app/views/tasks/TabButton.h"
#include "app/views/tasks/ArchivedLink.h"
#include "app/views/tasks/AutoMovePromptView.h"
#include "app/views/tasks/MenuTrigger.h"
#include "app/views/tasks/SectionPill.h"
#include "app/views/tasks/SectionTabs.h"
#include "app/views/tasks/TaskMenuLayer.h"
#include "app/views/tasks/TaskPanelFixture.h"
#include "app/views/tasks/TaskRow.h"
#include "app/views/tasks/TaskSkeleton.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

using Hints = RightTaskPanel::EmptyState::Hints;

class RightTaskPanelTest : public TaskPanelFixture {
 protected:
  void SetUp() override {
    TaskPanelFixture::SetUp();
    state->tasks.set({task(1, "Write the launch copy", 10), task(2, "Review the pricing page", 11),
                      task(3, "Ship the newsletter", 12)});
    run();
  }
  // The panel inside a window named as the main window is.
  RightTaskPanel& open(QSize size = {560, 640}) {
    window = std::make_unique<QWidget>();
    window->setObjectName("mainWindow");
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    panel = new RightTaskPanel(*state, window.get());
    layout->addWidget(panel);
    window->resize(size);
    window->show();
    window->activateWindow();
    pump();
    return *panel;
  }
  void escape(QWidget* target = nullptr) {
    QTest::keyClick(target ? target : panel->list(), Qt::Key_Escape);
    pump();
  }
  void openMenuOf(std::int64_t id, TaskMenuRequest::Kind kind) {
    TaskRow* row = panel->row(id);
    if (kind == TaskMenuRequest::Kind::actions) {
      QTest::mouseClick(row->trigger(), Qt::LeftButton, {}, QPoint(16, 16));
    } else {
      QTest::mouseClick(row->pill(), Qt::LeftButton);
    }
    pump();
  }
  std::unique_ptr<QWidget> window;
  RightTaskPanel* panel = nullptr;
};

TEST_F(RightTaskPanelTest, ShortNameCutsAtThirtyGraphemes) {
  const QString thirty(30, u'a');
  EXPECT_EQ(RightTaskPanel::shortName(thirty), thirty);
  EXPECT_EQ(RightTaskPanel::shortName(thirty + "b"), thirty + "…");
  // 29 letters and a family emoji of several code points stay whole.
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  EXPECT_EQ(RightTaskPanel::shortName(QString(29, u'a') + family), QString(29, u'a') + family);
  EXPECT_EQ(RightTaskPanel::shortName(QString(29, u'a') + family + "x"), QString(29, u'a') + family + "…");
}

TEST_F(RightTaskPanelTest, CanAddFromSearchAndEmptyStates) {
  const std::pair<QString, bool> adds[] = {
      {"   ", false}, {"\t", false}, {"PRICING", false}, {"  brand new  ", true}, {"Write the launch copy!", true}};
  for (const auto& [text, can] : adds) EXPECT_EQ(RightTaskPanel::canAddFromSearch(*state, text), can) << text.toStdString();

  using E = RightTaskPanel::EmptyState;
  state->taskSearch.set("  zebra ");
  EXPECT_EQ(RightTaskPanel::emptyState(*state, true),
            (E{"No tasks match", QString("zebra"), "Check the spelling, or try fewer words.", Hints::search}));
  // A closed search with left-over text, or only spaces, is no query.
  EXPECT_EQ(RightTaskPanel::emptyState(*state, false).hints, Hints::addTask);
  state->taskSearch.set("   ");
  EXPECT_EQ(RightTaskPanel::emptyState(*state, true).title, "No tasks yet");
  state->sectionFilter.set(12);
  EXPECT_EQ(RightTaskPanel::emptyState(*state, true),
            (E{"Nothing in Done", std::nullopt, "Tasks moved to this section on the board show up here.", Hints::showAll}));
  state->sectionFilter.set(999);
  EXPECT_EQ(RightTaskPanel::emptyState(*state, true).hints, Hints::addTask);
  state->showArchivedTasks.set(true);
  EXPECT_EQ(RightTaskPanel::emptyState(*state, true).title, "No archived tasks");
  EXPECT_FALSE(RightTaskPanel::canAddFromSearch(*state, "brand new"));
}

TEST_F(RightTaskPanelTest, PanelLooksAsDesigned) {
  std::vector<TaskSection> many = sections();
  for (int i = 0; i < 6; ++i) many.push_back({.id = 20 + i, .name = "Stage " + std::to_string(i), .hex = "#6366F1"});
  state->sections.set(many);
  state->canManageTasks.set(true);
  AppStateProbe::taskBaseTimes(*state)[1] = 3900;
  runTimerOn(1);
  RightTaskPanel& p = open({560, 520});
  p.tabs()->scrollArea()->horizontalScrollBar()->setValue(p.tabs()->tabs()[3]->x());
  pump();
  const QImage image = grabAndSave(*window, "task-panel.png");
  EXPECT_EQ(p.objectName(), "taskPane");
  EXPECT_EQ(p.nameLabel()->text(), "Website relaunch");
  EXPECT_EQ(p.nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(p.tabs()->leftArrow()->isVisible());
  EXPECT_TRUE(p.tabs()->rightArrow()->isVisible());
  EXPECT_EQ(p.archivedLink()->text(), "Archived");
  EXPECT_EQ(p.searchButton()->toolTip(), "Search tasks");
  EXPECT_EQ(p.addButton()->toolTip(), "Add a task to this project");
  EXPECT_EQ(p.rows().size(), 3U);
  EXPECT_LE(colorDistance(image.pixelColor(5, 5), Qt::white), 2);
}

TEST_F(RightTaskPanelTest, SearchDebouncesTypingAndReturnAddsOrStaysOpen) {
  RightTaskPanel& p = open();
  int writes = 0;
  const Subscription counting = state->taskSearch.subscribe([&](const std::string&) { ++writes; });
  writes = 0;
  QTest::mouseClick(p.searchButton(), Qt::LeftButton);
  pump();
  ASSERT_TRUE(p.showSearch());
  EXPECT_TRUE(p.searchField()->hasFocus());
  EXPECT_EQ(p.searchButton()->toolTip(), "Close search");
  QTest::keyClicks(p.searchField(), "Lunch");
  run();
  EXPECT_EQ(writes, 0);
  executor.advance(std::chrono::milliseconds(150));
  pump();
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(state->taskSearch(), "Lunch");
  grabAndSave(*window, "search-open.png");
  ASSERT_NE(p.emptyView(), nullptr);
  EXPECT_EQ(p.emptyView()->title()->text(), "No tasks match");
  EXPECT_EQ(p.emptyView()->hintButtons().size(), 2U);

  // Refused by the server: the search stays open with its text.
  fake.createTaskReply.then(std::string(R"({"status":"error","message":"No"})"));
  QTest::keyClick(p.searchField(), Qt::Key_Return);
  pump();
  EXPECT_TRUE(p.showSearch());
  EXPECT_EQ(p.searchField()->text(), "Lunch");
  // Accepted: the search closes and clears.
  fake.createTaskReply.then(std::string("{}"));
  QTest::keyClick(p.searchField(), Qt::Key_Return);
  pump();
  EXPECT_FALSE(p.showSearch());
  EXPECT_EQ(state->taskSearch(), "");
}

TEST_F(RightTaskPanelTest, EscClosesTheMenuThenTheSearchAndLeavesOthersAlone) {
  RightTaskPanel& p = open();
  p.toggleSearch();
  pump();
  openMenuOf(2, TaskMenuRequest::Kind::actions);
  ASSERT_TRUE(p.menu().has_value());
  escape();
  EXPECT_FALSE(p.menu().has_value());
  EXPECT_TRUE(p.showSearch());
  escape();
  EXPECT_FALSE(p.showSearch());

  // The add field takes Esc as cancel and leaves the menu open.
  state->newTaskTitle.set("Draft");
  p.openAdd();
  pump();
  ASSERT_TRUE(p.addField()->hasFocus());
  openMenuOf(1, TaskMenuRequest::Kind::actions);
  p.addField()->setFocus();
  escape(p.addField());
  EXPECT_FALSE(p.showAdd());
  EXPECT_EQ(state->newTaskTitle(), "");
  EXPECT_TRUE(p.menu().has_value());

  // Another window, or a modal dialog up: not the panel's key.
  QLineEdit settings;
  settings.setObjectName("settingsWindow");
  settings.show();
  escape(&settings);
  EXPECT_TRUE(p.menu().has_value());
  QDialog dialog(window.get());
  dialog.setModal(true);
  dialog.show();
  pump();
  escape(p.list());
  EXPECT_TRUE(p.menu().has_value());
  dialog.hide();
  pump();
  escape(p.list());
  EXPECT_FALSE(p.menu().has_value());
}

TEST_F(RightTaskPanelTest, ProjectChangeAndArchivedViewCloseWhatTheyShould) {
  RightTaskPanel& p = open();
  openMenuOf(1, TaskMenuRequest::Kind::move);
  p.toggleSearch();
  state->taskSearch.set("x");
  p.openAdd();
  pump();
  ASSERT_TRUE(p.menu().has_value());
  state->selectProject(2);
  pump();
  EXPECT_FALSE(p.showSearch());
  EXPECT_FALSE(p.showAdd());
  EXPECT_FALSE(p.menu().has_value());
  EXPECT_EQ(state->taskSearch(), "");

  state->selectedProjectId.set(1);
  state->tasks.set({task(1, "Write the launch copy")});
  state->canManageTasks.set(true);
  pump();
  p.openAdd();
  pump();
  QTest::mouseClick(p.archivedLink(), Qt::LeftButton);
  pump();
  ASSERT_TRUE(state->showArchivedTasks());
  EXPECT_EQ(p.archivedLink()->text(), "Active tasks");
  EXPECT_FALSE(p.addForm()->isVisible());
  QTest::mouseClick(p.addButton(), Qt::LeftButton);
  pump();
  EXPECT_FALSE(state->showArchivedTasks());
  EXPECT_TRUE(p.showAdd());
  EXPECT_TRUE(p.addForm()->isVisible());

  // While a creation runs: "Adding…" and disabled.
  state->newTaskTitle.set("New one");
  state->isCreatingTask.set(true);
  pump();
  EXPECT_EQ(p.submitButton()->text(), "Adding…");
  EXPECT_FALSE(p.submitButton()->isEnabled());
  state->isCreatingTask.set(false);
  pump();
  EXPECT_EQ(p.submitButton()->text(), "Add");
  EXPECT_TRUE(p.submitButton()->isEnabled());
}

TEST_F(RightTaskPanelTest, ListKeepsItsRowsAndClosesMenusOnScroll) {
  RightTaskPanel& p = open({560, 420});
  const std::vector<TaskRow*> before = p.rows();
  state->tasks.set({task(3, "Ship the newsletter", 12), task(1, "Write the launch copy v2", 10),
                    task(2, "Review the pricing page", 11)});
  pump();
  const std::vector<TaskRow*> after = p.rows();
  EXPECT_EQ(after, (std::vector<TaskRow*>{before[2], before[0], before[1]}));
  EXPECT_EQ(after[1]->task().title, "Write the launch copy v2");

  std::vector<TaskItem> many;
  for (int i = 1; i <= 30; ++i) many.push_back(task(i, "Task " + std::to_string(i)));
  state->tasks.set(many);
  pump();
  openMenuOf(1, TaskMenuRequest::Kind::actions);
  ASSERT_TRUE(p.menu().has_value());
  EXPECT_TRUE(p.row(1)->trigger()->active());
  p.list()->verticalScrollBar()->setValue(100);
  pump();
  EXPECT_FALSE(p.menu().has_value());

  // A first load shows the skeleton; a reload keeps the rows.
  state->isLoadingTasks.set(true);
  pump();
  EXPECT_FALSE(p.skeleton()->isVisible());
  EXPECT_TRUE(p.list()->isVisible());
  state->tasks.set({});
  pump();
  EXPECT_TRUE(p.skeleton()->isVisible());
}

TEST_F(RightTaskPanelTest, LongListBuildsRowsNearTheScreenAndReusesThemAsItScrolls) {
  std::vector<TaskItem> many;
  for (int i = 1; i <= 1000; ++i) many.push_back(task(i, "Task " + std::to_string(i), 10 + i % 3));
  state->tasks.set(many);
  RightTaskPanel& p = open({560, 640});
  QWidget* viewport = p.list()->viewport();
  // The rows stand edge to edge from the top, each as high as it asks.
  const auto checkRows = [&] {
    const std::vector<TaskRow*> rows = p.rows();
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(rows[i]->isVisible());
      EXPECT_EQ(rows[i]->height(), rows[i]->sizeHint().height());
      EXPECT_EQ(rows[i]->width(), viewport->width());
      if (i > 0) {
        EXPECT_EQ(rows[i]->y(), rows[i - 1]->geometry().bottom() + 1);
      }
    }
  };
  const auto screenRows = viewport->height() / TaskRow::minimumHeight + 1;
  // Row widgets made so far, on screen or kept aside for reuse.
  const auto built = [&] {
    const QObjectList children = p.list()->widget()->children();
    return std::ranges::count_if(children, [](QObject* child) { return dynamic_cast<TaskRow*>(child) != nullptr; });
  };
  EXPECT_EQ(p.rows().front()->task().id, 1);
  EXPECT_EQ(p.rows().front()->y(), 0);
  const auto atTop = built();
  EXPECT_LE(atTop, 2 * screenRows) << "the screen and one more below";
  checkRows();

  p.list()->verticalScrollBar()->setValue(p.list()->verticalScrollBar()->maximum());
  pump();
  TaskRow* last = p.row(1000);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->task().title, "Task 1000");
  EXPECT_EQ(last->mapTo(viewport, QPoint(0, last->height())).y(), viewport->height()) << "at the list's foot";
  EXPECT_EQ(p.rows().back(), last);
  EXPECT_EQ(p.row(1), nullptr);
  EXPECT_LE(built(), atTop + 1) << "the rows were reused";
  checkRows();
  grabAndSave(*window, "task-list-end.png");

  // A refresh rebinds the rows on screen: a new title, another running
  // task and a changed section each show in the row already there.
  TaskRow* before = p.row(999);
  ASSERT_NE(before, nullptr);
  many[998].title = "Task 999 renamed";
  many[998].sectionId = 12;
  state->tasks.set(many);
  runTimerOn(999);
  pump();
  EXPECT_EQ(p.row(999), before);
  EXPECT_EQ(before->task().title, "Task 999 renamed");
  EXPECT_EQ(before->pill()->name(), "Done");
  EXPECT_TRUE(before->running());
  EXPECT_FALSE(last->running());
  checkRows();

  // Back at the top the reused rows show the first tasks again.
  p.list()->verticalScrollBar()->setValue(0);
  pump();
  ASSERT_NE(p.row(1), nullptr);
  EXPECT_EQ(p.row(1)->task().title, "Task 1");
  EXPECT_FALSE(p.row(1)->running());
  EXPECT_EQ(p.row(999), nullptr);
  checkRows();
}

TEST_F(RightTaskPanelTest, MenusOpenBesideTheirRowsAndTheCatcherClosesThem) {
  state->canManageTasks.set(true);
  RightTaskPanel& p = open({560, 520});
  openMenuOf(2, TaskMenuRequest::Kind::move);
  ASSERT_NE(p.menuLayer()->menu(), nullptr);
  const QRect pill(p.row(2)->pill()->mapTo(&p, QPoint(0, 0)), p.row(2)->pill()->size());
  EXPECT_EQ(p.menuLayer()->menu()->pos(), QPoint(pill.left(), pill.bottom() + 1 + 4));
  grabAndSave(*window, "task-menu-move.png");
  openMenuOf(1, TaskMenuRequest::Kind::actions);
  grabAndSave(*window, "task-menu-actions.png");
  const QRect trigger(p.row(1)->trigger()->mapTo(&p, QPoint(0, 0)), QSize(32, 32));
  EXPECT_EQ(p.menuLayer()->menu()->geometry().right(), trigger.right());
  fake.log.clear();
  QTest::mouseClick(p.menuLayer(), Qt::LeftButton, {}, QPoint(20, 500));
  pump();
  EXPECT_FALSE(p.menu().has_value());
  EXPECT_FALSE(p.menuLayer()->isVisible());
  EXPECT_TRUE(calls().empty());
}

TEST_F(RightTaskPanelTest, EmptyStatesAndHostileNames) {
  state->sections.set({sections()[0], TaskSection{.id = 12, .name = "<b>b</b> R&D", .hex = "#10B981"}});
  state->projects.set({ProjectItem{.id = 1, .name = "<img src=x> R&D"}});
  state->tasks.set({});
  RightTaskPanel& p = open({420, 360});
  EXPECT_EQ(p.nameLabel()->text(), "<img src=x> R&D");
  QImage sheet(840, 720, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  const auto shoot = [&](int slot) { painter.drawImage(QPoint(slot % 2 * 420, slot / 2 * 360), window->grab().toImage()); };
  EXPECT_EQ(p.emptyView()->title()->text(), "No tasks yet");
  shoot(0);
  QTest::mouseClick(p.emptyView()->hintButtons()[0], Qt::LeftButton);
  pump();
  EXPECT_TRUE(p.showAdd());
  p.toggleAdd();
  state->sectionFilter.set(12);
  pump();
  EXPECT_EQ(p.emptyView()->title()->text(), "Nothing in <b>b</b> R&D");
  EXPECT_EQ(p.emptyView()->title()->textFormat(), Qt::PlainText);
  shoot(1);
  QTest::mouseClick(p.emptyView()->hintButtons()[0], Qt::LeftButton);
  pump();
  EXPECT_EQ(state->sectionFilter(), std::nullopt);
  p.toggleSearch();
  state->taskSearch.set("zebra");
  pump();
  EXPECT_EQ(p.emptyView()->title()->text(), "No tasks match");
  shoot(2);
  p.toggleSearch();
  state->showArchivedTasks.set(true);
  pump();
  EXPECT_EQ(p.emptyView()->title()->text(), "No archived tasks");
  shoot(3);
  painter.end();
  savePng(sheet, "empty-states.png");

  // Breaks and length never take the header off its one line.
  state->projects.set({ProjectItem{.id = 1, .name = "two\nlines"}});
  pump();
  EXPECT_EQ(p.nameLabel()->text(), "two lines");
  state->projects.set({ProjectItem{.id = 1, .name = std::string(500, 'W')}});
  pump();
  EXPECT_EQ(p.nameLabel()->text(), QString(30, u'W') + "…");
  EXPECT_LE(p.nameLabel()->geometry().right(), p.searchButton()->x());
  // Wider than the header: drawn cut after a whole letter, ending in "…".
  const QString shown = p.nameLabel()->shownText();
  EXPECT_LT(shown.size(), 30);
  EXPECT_TRUE(shown.startsWith("WW") && shown.endsWith("…")) << shown.toStdString();
  EXPECT_LE(QFontMetricsF(p.nameLabel()->font()).horizontalAdvance(shown), p.nameLabel()->contentsRect().width());
  grabAndSave(*window, "task-panel-long-name.png");

  state->selectedProjectId.set(std::nullopt);
  pump();
  EXPECT_TRUE(p.pickProjectView()->isVisible());
  EXPECT_EQ(p.pickProjectView()->title()->text(), "Pick a project");
}

}  // namespace
}  // namespace halvora::test
