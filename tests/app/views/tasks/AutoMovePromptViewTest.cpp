#include "app/views/tasks/AutoMovePromptView.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>

#include "app/views/kit/Theme.h"
#include "app/views/tasks/AutoMoveQuestion.h"
#include "app/views/tasks/PromptButton.h"
#include "app/views/tasks/PromptDismissButton.h"
#include "app/views/tasks/TaskPanelFixture.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class AutoMovePromptViewTest : public TaskPanelFixture {
 protected:
  AutoMovePrompt prompt(std::string title, std::string hex = "#F59E0B") {
    return {.taskId = 5, .taskTitle = std::move(title), .section = {.id = 11, .name = "In progress", .hex = hex}};
  }
  std::optional<std::string> stored() {
    const auto value = defaults.stringValue("halv-auto-progress:7");
    return value;
  }
};

TEST_F(AutoMovePromptViewTest, AnswersCarryTheBoxAndDismissStoresNothing) {
  state->tasks.set({task(5, "Write copy")});
  AutoMovePromptView view(*state);
  view.resize(460, view.sizeHint().height());
  view.show();
  EXPECT_TRUE(view.remember());

  // Ticked: "Keep it" is remembered as "never".
  state->autoMovePrompt.set(prompt("Write copy"));
  view.setPrompt(*state->autoMovePrompt());
  QTest::mouseClick(view.keepButton(), Qt::LeftButton);
  EXPECT_FALSE(state->autoMovePrompt().has_value());
  EXPECT_EQ(stored(), "never");

  // Unticked: "Move it" moves once and stores nothing new; the box keeps
  // its value for the next question.
  defaults.remove("halv-auto-progress:7");
  view.rememberBox()->setChecked(false);
  state->autoMovePrompt.set(prompt("Write copy"));
  view.setPrompt(*state->autoMovePrompt());
  fake.log.clear();
  QTest::mouseClick(view.moveButton(), Qt::LeftButton);
  run();
  EXPECT_FALSE(stored().has_value());
  EXPECT_FALSE(view.remember());
  const Calls made = calls();
  EXPECT_TRUE(std::ranges::any_of(made, [](const std::string& c) { return c.starts_with("moveTask(5"); }));

  // Dismiss clears the question and calls nothing.
  state->autoMovePrompt.set(prompt("Write copy"));
  fake.log.clear();
  QTest::mouseClick(view.dismissButton(), Qt::LeftButton);
  EXPECT_FALSE(state->autoMovePrompt().has_value());
  EXPECT_TRUE(calls().empty());
  EXPECT_FALSE(stored().has_value());
  EXPECT_EQ(view.dismissButton()->toolTip(), "Dismiss");
}

TEST_F(AutoMovePromptViewTest, QuestionShowsNamesLiterallyWrapsThemAndGrows) {
  AutoMovePromptView view(*state);
  view.setPrompt(prompt("<b>b</b> & <img src=x>", "nope"));
  EXPECT_EQ(view.question()->text(), "Move <b>b</b> & <img src=x> to \u25CF In progress now that you've started it?");
  EXPECT_EQ(view.question()->dotColor(), Theme::gray400);
  const int oneLine = view.question()->heightForWidth(2000);
  view.setPrompt(prompt(std::string(500, 'W')));
  EXPECT_GT(view.question()->lineCount(400), 3);
  EXPECT_GT(view.question()->heightForWidth(400), 3 * oneLine);
  view.setPrompt(prompt("two\nlines"));
  EXPECT_EQ(view.question()->lineCount(2000), 2);
  EXPECT_EQ(view.question()->dotColor(), Theme::fromHexString(u"#F59E0B"));
}

TEST_F(AutoMovePromptViewTest, LooksAsDesigned) {
  QWidget host;
  fillBackground(host, Qt::white);
  auto* view = new AutoMovePromptView(*state, &host);
  view->setPrompt(prompt("Write the launch announcement for the website"));
  host.resize(480, 140);
  view->setGeometry(10, 10, 460, view->heightForWidth(460) > 0 ? view->heightForWidth(460) : view->sizeHint().height());
  host.show();
  QApplication::processEvents();
  const QImage image = grabAndSave(host, "auto-move.png");
  EXPECT_LE(colorDistance(image.pixelColor(view->x() + 6, view->y() + view->height() / 2), Theme::orange50), 3);
  const QPoint move = view->moveButton()->mapTo(&host, QPoint(3, 14));
  EXPECT_LE(colorDistance(image.pixelColor(move), Theme::orange600), 3);
  EXPECT_EQ(view->moveButton()->height(), 28);
  EXPECT_EQ(view->dismissButton()->geometry().topRight(), QPoint(view->width() - 8 - 1, 8));
}

}  // namespace
}  // namespace halvora::test
