#include "app/views/tasks/TaskRow.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/views/TimeText.h"
#include "app/views/kit/Theme.h"
#include "app/views/tasks/MenuTrigger.h"
#include "app/views/tasks/RestoreButton.h"
#include "app/views/tasks/SectionPill.h"
#include "app/views/tasks/TaskPanelFixture.h"
#include "app/views/tasks/TaskSkeleton.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

// Sets TZ for one test: the hint is written in the local zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// What a tooltip shows once Qt has read it as it reads tooltips.
QString shownToolTip(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

class TaskRowTest : public TaskPanelFixture {
 protected:
  std::unique_ptr<TaskRow> makeRow(const TaskItem& item, int width = 520) {
    auto row = std::make_unique<TaskRow>(*state, item,
                                         [this](std::int64_t taskId, TaskMenuRequest::Kind kind, QRectF anchor) {
                                           openedFor.push_back(taskId);
                                           opened.emplace_back(kind, anchor);
                                         });
    row->resize(width, row->sizeHint().height());
    row->show();
    return row;
  }
  std::vector<std::pair<TaskMenuRequest::Kind, QRectF>> opened;
  std::vector<std::int64_t> openedFor;
};

TEST_F(TaskRowTest, CreatedHintReadsTheServersFiveFormsAndNothingElse) {
  const ScopedTimeZone zone("America/New_York");
  const struct {
    std::optional<std::string> in;
    QString out;
  } cases[] = {
      {"2025-03-04T09:15:30.250Z", "Created Mar 4, 2025, 4:15 AM"},
      {"2025-03-04T09:15:30Z", "Created Mar 4, 2025, 4:15 AM"},
      {"2025-03-04T16:15:30+02:00", "Created Mar 4, 2025, 9:15 AM"},
      {"2025-03-04 09:15:30", "Created Mar 4, 2025, 4:15 AM"},
      {"2025-03-04T09:15:30.123456", "Created Mar 4, 2025, 4:15 AM"},
      {"2025-03-04T19:05:00Z", "Created Mar 4, 2025, 2:05 PM"},
      {"2025-03-04", ""},
      {"yesterday", ""},
      {"2025-02-30 09:15:30", ""},
      {"", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TaskRow::createdHint(c.in), c.out) << c.in.value_or("(none)");
}

TEST_F(TaskRowTest, TileAndCanTrackFollowTheTasksStateInOrder) {
  const std::string at = "2025-03-04T09:15:30Z";
  QColor halfOrange = Theme::orange;
  halfOrange.setAlphaF(0.5f);
  const struct {
    const char* name;
    TaskItem task;
    bool running, enabled, suspended;
    const LucideIcon::Elements* icon;
    QColor fill, stroke;
    double opacity;
    QString tip;
    bool canTrack;
  } cases[] = {
      {"archived", {.archived = true, .completedAt = at}, true, true, false, &LucideIcon::archive(), Theme::gray50,
       Theme::gray200, 1, "Archived", false},
      {"all done", {.completedAt = at}, false, true, false, &LucideIcon::circleCheckBig(), Theme::gray100,
       Theme::gray200, 1, "Completed", false},
      {"mine done", {.myCompletedAt = at}, true, true, false, &LucideIcon::circleCheckBig(), Theme::gray50,
       Theme::gray200, 1, "Your part is done; waiting on other assignees", false},
      {"running, tracking off", {}, true, false, true, &LucideIcon::pause(), Theme::orange, Theme::orange, 1, "",
       true},
      {"idle", {}, false, true, false, &LucideIcon::play(), Theme::orangeSoft, halfOrange, 1, "", true},
      {"tracking off", {}, false, false, false, &LucideIcon::play(), Theme::orangeSoft, halfOrange, 0.4, "", false},
      {"suspended", {.offline = true}, false, true, true, &LucideIcon::play(), Theme::orangeSoft, halfOrange, 0.4, "",
       false},
      {"offline placeholder", {.offline = true}, false, true, false, &LucideIcon::play(), Theme::orangeSoft,
       halfOrange, 1, "", true},
  };
  for (const auto& c : cases) {
    const TaskRow::Tile tile = TaskRow::tile(c.task, c.running, c.enabled, c.suspended);
    EXPECT_EQ(tile.icon, c.icon) << c.name;
    EXPECT_EQ(tile.fill, c.fill) << c.name;
    EXPECT_EQ(tile.stroke, c.stroke) << c.name;
    EXPECT_DOUBLE_EQ(tile.opacity, c.opacity) << c.name;
    EXPECT_EQ(tile.toolTip, c.tip) << c.name;
    EXPECT_EQ(TaskRow::canTrack(c.task, c.running, c.enabled, c.suspended), c.canTrack) << c.name;
  }
}

TEST_F(TaskRowTest, TimeCellShowsTheShortFormOfTodaysSeconds) {
  const std::pair<std::int64_t, QString> cases[] = {
      {0, "00:00"}, {59, "< 1m"}, {60, "00:01"}, {3600, "01:00"}, {3900, "01:05"}};
  for (const auto& [seconds, text] : cases) {
    AppStateProbe::taskBaseTimes(*state)[5] = seconds;
    const auto row = makeRow(task(5, "Write copy"));
    EXPECT_EQ(row->timeText()->text(), text) << seconds;
    EXPECT_EQ(row->timeText()->width(), TaskRow::timeWidth);
    EXPECT_EQ(row->timeText()->toolTip(), "Tracked time");
  }
  // A running row handed the task that runs now tells that task's time.
  AppStateProbe::taskBaseTimes(*state)[5] = 60;
  AppStateProbe::taskBaseTimes(*state)[6] = 3900;
  runTimerOn(5);
  const auto row = makeRow(task(5, "Write copy"));
  runTimerOn(6);
  row->setTask(task(6, "Review"));
  EXPECT_TRUE(row->running());
  EXPECT_EQ(row->timeText()->text(), "01:05");
}

TEST_F(TaskRowTest, ClicksStartStopOrDoNothing) {
  state->tasks.set({task(5, "Write copy"), task(6, "Review")});
  const auto idle = makeRow(task(5, "Write copy"));
  // Not running: playPause now, the auto-move check a turn later.
  QTest::mouseClick(idle.get(), Qt::LeftButton, {}, idle->titleRect().center());
  EXPECT_TRUE(state->isTaskRunning(5));
  EXPECT_FALSE(state->autoMovePrompt().has_value());
  run();
  ASSERT_TRUE(state->autoMovePrompt().has_value());
  EXPECT_EQ(state->autoMovePrompt()->section.id, 11);

  // Running: a click stops it, also with tracking switched off meanwhile.
  state->trackingEnabled.set(false);
  idle->refresh();
  QTest::mouseClick(idle.get(), Qt::LeftButton, {}, idle->tileRect().center());
  EXPECT_FALSE(state->isTracking());

  // Tracking off: other rows ignore clicks; no project: nothing either.
  QTest::mouseClick(idle.get(), Qt::LeftButton, {}, idle->tileRect().center());
  EXPECT_FALSE(state->isTracking());
  state->trackingEnabled.set(true);
  state->selectedProjectId.set(std::nullopt);
  fake.log.clear();
  idle->play();
  EXPECT_TRUE(calls().empty());
}

TEST_F(TaskRowTest, PillAndTriggerReportTheirFramesAndStayLitWhileTheirMenuIsOpen) {
  const auto row = makeRow(task(5, "Write copy", 11));
  QTest::mouseClick(row->pill(), Qt::LeftButton);
  QTest::mouseClick(row->trigger(), Qt::LeftButton, {}, QPoint(16, 16));
  ASSERT_EQ(opened.size(), 2U);
  EXPECT_EQ(opened[0].first, TaskMenuRequest::Kind::move);
  EXPECT_EQ(opened[0].second, QRectF(row->pill()->geometry()));
  EXPECT_EQ(opened[1].first, TaskMenuRequest::Kind::actions);
  EXPECT_EQ(opened[1].second, QRectF(row->trigger()->geometry()));
  EXPECT_EQ(row->pill()->name(), "In progress");
  EXPECT_EQ(row->pill()->toolTip(), "Move to another section");
  EXPECT_FALSE(row->pill()->highlighted());
  row->setOpenMenu(TaskMenuRequest::Kind::move);
  EXPECT_TRUE(row->pill()->highlighted());
  EXPECT_FALSE(row->trigger()->active());
  row->setOpenMenu(TaskMenuRequest::Kind::actions);
  EXPECT_TRUE(row->trigger()->active());
  // A row handed another task opens that task's menus.
  row->setTask(task(6, "Review copy", 10));
  QTest::mouseClick(row->pill(), Qt::LeftButton);
  EXPECT_EQ(openedFor, (std::vector<std::int64_t>{5, 5, 6}));

  // One section, or an offline task: a plain label that opens nothing.
  state->sections.set({sections()[0]});
  row->refresh();
  EXPECT_FALSE(row->pill()->movable());
  EXPECT_EQ(shownToolTip(row->pill()->toolTip()), "To do");
  opened.clear();
  QTest::mouseClick(row->pill(), Qt::LeftButton);
  EXPECT_TRUE(opened.empty());
  state->sections.set({});
  row->refresh();
  EXPECT_TRUE(row->pill()->isHidden());
}

TEST_F(TaskRowTest, HostileNamesShowLiterallyOnOneLine) {
  const QString names[] = {"<img src=x>", "<b>b</b>", "R&D", "two\nlines", QString(500, u'W')};
  for (const QString& name : names) {
    TaskSection odd{.id = 10, .name = name.toStdString(), .hex = "#64748B"};
    state->sections.set({odd});
    const auto row = makeRow(task(5, name.toStdString()));
    EXPECT_EQ(shownToolTip(row->pill()->toolTip()), name) << name.left(20).toStdString();
    EXPECT_EQ(row->height(), row->sizeHint().height());
    EXPECT_LE(row->pill()->geometry().right(), row->timeText()->x());
  }
}

TEST_F(TaskRowTest, ArchivedAndOfflineRowsSwapTheTrailingControls) {
  state->canManageTasks.set(true);
  TaskItem archived = task(5, "Old");
  archived.archived = true;
  const auto row = makeRow(archived);
  EXPECT_TRUE(row->pill()->isHidden());
  EXPECT_EQ(row->trigger(), nullptr);
  ASSERT_NE(row->restoreButton(), nullptr);
  EXPECT_EQ(row->toolTipAt(row->tileRect().center()), "Archived");
  QTest::mouseClick(row.get(), Qt::LeftButton, {}, row->titleRect().center());
  EXPECT_FALSE(state->isTracking());
  state->canManageTasks.set(false);
  row->refresh();
  EXPECT_EQ(row->restoreButton(), nullptr);

  TaskItem offline = task(-3, "Draft");
  offline.offline = true;
  const auto placeholder = makeRow(offline);
  EXPECT_EQ(placeholder->trigger(), nullptr);
  EXPECT_FALSE(placeholder->pill()->movable());
  EXPECT_EQ(placeholder->timeText()->geometry().right() + 1, placeholder->width() - 6 - 32 - 8);
}

TEST_F(TaskRowTest, SharesTheSkeletonsHeightPaddingAndDivider) {
  state->sections.set({});
  const auto row = makeRow(task(5, "Write copy"), 400);
  TaskSkeleton skeleton({200});
  skeleton.resize(400, skeleton.sizeHint().height());
  EXPECT_EQ(row->height(), TaskRow::minimumHeight);
  EXPECT_EQ(skeleton.height(), row->height());
  const QImage rowImage = row->grab().toImage();
  const QImage skeletonImage = skeleton.grab().toImage();
  // Divider in gray100 along the bottom; tile 32 wide starting 6 in.
  EXPECT_LE(colorDistance(rowImage.pixelColor(200, row->height() - 1), Theme::gray100), 2);
  // The skeleton pulses, so its grey is compared with its own background.
  const QColor background = skeletonImage.pixelColor(200, skeleton.height() - 3);
  EXPECT_NE(skeletonImage.pixelColor(200, skeleton.height() - 1), background);
  EXPECT_EQ(row->tileRect(), QRect(6, 10, 32, 32));
  EXPECT_NE(skeletonImage.pixelColor(6 + 16, 26), background);
  EXPECT_EQ(skeletonImage.pixelColor(4, 26), background);
}

TEST_F(TaskRowTest, RowsOfEveryKindLookAsDesigned) {
  state->canManageTasks.set(true);
  AppStateProbe::taskBaseTimes(*state)[1] = 3900;
  AppStateProbe::taskBaseTimes(*state)[2] = 59;
  const std::string at = "2025-03-04T09:15:30Z";
  std::vector<TaskItem> items = {task(1, "Running: write the launch copy", 11), task(2, "Done by everyone"),
                                 task(3, "My part is done"), task(4, "Archived research"),
                                 task(-5, "Created while offline"), task(6, "Tracking switched off")};
  items[1].completedAt = at;
  items[2].myCompletedAt = at;
  items[3].archived = true;
  items[4].offline = true;
  state->tasks.set(items);
  runTimerOn(1);

  QWidget column;
  fillBackground(column, Qt::white);
  auto* layout = new QVBoxLayout(&column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  std::vector<TaskRow*> rows;
  for (const TaskItem& item : items) {
    rows.push_back(new TaskRow(*state, item, {}, &column));
    layout->addWidget(rows.back());
  }
  column.resize(560, column.sizeHint().height());
  column.show();
  QImage image = column.grab().toImage();
  // The last row as it looks while the server has tracking off.
  state->trackingEnabled.set(false);
  rows.back()->refresh();
  const QImage disabled = rows.back()->grab().toImage();
  QPainter(&image).drawImage(rows.back()->pos(), disabled);
  savePng(image, "task-rows.png");

  const auto tileCentre = [&](int i) { return rows[i]->mapTo(&column, QPoint(6 + 3, rows[i]->height() / 2)); };
  EXPECT_LE(colorDistance(image.pixelColor(tileCentre(0)), Theme::orange), 3);
  EXPECT_LE(colorDistance(image.pixelColor(tileCentre(1)), Theme::gray100), 3);
  EXPECT_LE(colorDistance(image.pixelColor(tileCentre(2)), Theme::gray50), 3);
  EXPECT_LE(colorDistance(image.pixelColor(tileCentre(3)), Theme::gray50), 3);
  // Running row: orange50 behind, rounded, no divider.
  EXPECT_LE(colorDistance(image.pixelColor(rows[0]->mapTo(&column, QPoint(300, 3))), Theme::orange50), 3);
  EXPECT_LE(colorDistance(image.pixelColor(rows[0]->mapTo(&column, QPoint(300, rows[0]->height() - 1))),
                          Theme::orange50),
            3);
  EXPECT_EQ(rows[0]->timeText()->text(), "01:05");
  EXPECT_EQ(rows[1]->timeText()->text(), "< 1m");
  ASSERT_NE(rows[3]->restoreButton(), nullptr);
  // The disabled play tile is drawn at 40 %: paler than the enabled one.
  const QColor enabledStroke = rows[4]->grab().toImage().pixelColor(6, rows[4]->height() / 2);
  const QColor disabledStroke = disabled.pixelColor(6, rows.back()->height() / 2);
  EXPECT_GT(disabledStroke.lightness(), enabledStroke.lightness());
}

TEST_F(TaskRowTest, AClockTickRepaintsOnlyTheRunningRowsTimeCell) {
  std::vector<TaskItem> items;
  for (int i = 1; i <= 200; ++i) items.push_back(task(i, "Task " + std::to_string(i)));
  state->tasks.set(items);
  runTimerOn(7);
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  layout->setSpacing(0);
  std::vector<TaskRow*> rows;
  for (const TaskItem& item : items) {
    rows.push_back(new TaskRow(*state, item, {}, &column));
    layout->addWidget(rows.back());
  }
  column.resize(480, column.sizeHint().height());
  column.show();
  pump();

  struct Counter : QObject {
    std::vector<std::pair<QWidget*, QRect>> painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        auto* widget = static_cast<QWidget*>(watched);
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        painted.emplace_back(widget, QRect(widget->mapTo(widget->window(), area.topLeft()), area.size()));
      }
      return false;
    }
  } counter;
  qApp->installEventFilter(&counter);
  state->setTodaySeconds(120);
  pump();
  qApp->removeEventFilter(&counter);

  const TimeText* cell = rows[6]->timeText();
  const QRect cellInWindow(cell->mapTo(cell->window(), QPoint(0, 0)), cell->size());
  ASSERT_FALSE(counter.painted.empty());
  bool cellPainted = false;
  for (const auto& [widget, area] : counter.painted) {
    EXPECT_TRUE(cellInWindow.contains(area)) << widget->metaObject()->className();
    cellPainted |= widget == cell;
  }
  EXPECT_TRUE(cellPainted);
  EXPECT_EQ(cell->text(), "00:02");
}

}  // namespace
}  // namespace halvora::test
