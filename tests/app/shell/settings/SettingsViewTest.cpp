#include "app/shell/settings/SettingsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "app/services/PreferencesStore.h"
#include "app/shell/settings/CheckboxToggle.h"
#include "app/shell/settings/IdleSlider.h"
#include "app/views/kit/Theme.h"
#include "platform/fs/AtomicFile.h"
#include "support/TempDir.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

class SettingsViewTest : public testing::Test {
 protected:
  SettingsViewTest() {
    view.show();
    QApplication::processEvents();
  }

  std::string file() { return AtomicFile::read(folder / "settings.json").value_or(""); }
  TempDir folder;
  PreferencesStore preferences{folder / "settings.json"};
  // What the two services were told, with what the file held at that moment.
  std::vector<std::string> calls;
  SettingsView view{{.preferences = preferences,
                     .setLaunchAtLogin =
                         [this](bool on) {
                           calls.push_back(std::string("autoStart=") + (preferences.autoStart() ? "1" : "0"));
                           calls.push_back(std::string("setEnabled(") + (on ? "1" : "0") + ")");
                           calls.push_back("file:" +
                                           std::to_string(file().find("\"autoStart\": false") != std::string::npos));
                         },
                     .reloadReminder =
                         [this] {
                           calls.push_back("reloadPrefs");
                           calls.push_back("file:" + std::to_string(!file().empty()));
                         }}};
};

TEST_F(SettingsViewTest, LaunchOnStartupSetsTheValueTellsTheLoginItemThenSaves) {
  ASSERT_EQ(view.checkboxes().size(), 8U);
  QTest::mouseClick(view.checkboxes()[0], Qt::LeftButton);
  // Value written, login item told while the file did not hold it yet.
  EXPECT_EQ(calls, (std::vector<std::string>{"autoStart=0", "setEnabled(0)", "file:0"}));
  EXPECT_NE(file().find("\"autoStart\": false"), std::string::npos);
}

TEST_F(SettingsViewTest, NoActivityAlertSavesThenReloadsTheReminder) {
  QTest::mouseClick(view.checkboxes()[2], Qt::LeftButton);
  EXPECT_FALSE(preferences.noActivityAlert());
  EXPECT_EQ(calls, (std::vector<std::string>{"reloadPrefs", "file:1"}));
  EXPECT_NE(file().find("\"noActivityAlert\": false"), std::string::npos);

  // The slider still works with the reminder off: one save at release.
  calls.clear();
  IdleSlider& slider = *view.slider();
  const auto at = [&](QEvent::Type type, double x, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(x, 40), slider.mapToGlobal(QPointF(x, 40)), button, held, Qt::NoModifier);
    QApplication::sendEvent(&slider, &event);
  };
  at(QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
  at(QEvent::MouseMove, slider.width() * 0.7, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(preferences.noActivityAlertMinutes(), 4);
  EXPECT_EQ(file().find("\"noActivityAlertMinutes\": 4"), std::string::npos);
  at(QEvent::MouseButtonRelease, slider.width() * 0.7, Qt::LeftButton, Qt::NoButton);
  EXPECT_NE(file().find("\"noActivityAlertMinutes\": 4"), std::string::npos);
  EXPECT_EQ(calls, (std::vector<std::string>{"reloadPrefs", "file:1"}));
}

TEST_F(SettingsViewTest, OutsideAnInstalledBundleLaunchOnStartupIsUnavailableAndSaysWhy) {
  SettingsView notInstalled{{.preferences = preferences,
                             .setLaunchAtLogin = [this](bool) { calls.push_back("setEnabled"); },
                             .reloadReminder = [] {},
                             .launchAtLoginAvailable = false}};
  notInstalled.show();
  QApplication::processEvents();
  ASSERT_TRUE(preferences.autoStart());
  CheckboxToggle& box = *notInstalled.checkboxes()[0];
  EXPECT_FALSE(box.isEnabled());
  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_TRUE(preferences.autoStart()) << "the stored choice stays for an installed run";
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(file().empty());

  const QList<QLabel*> labels = notInstalled.findChildren<QLabel*>();
  ASSERT_GE(labels.size(), 2);
  EXPECT_EQ(labels[0]->text(), "Launch on startup");
  EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), Theme::neutral400);
  EXPECT_EQ(labels[1]->text(), "Available once Halvora is installed");
  EXPECT_TRUE(notInstalled.checkboxes()[1]->isEnabled()) << "only that row";

  // Shown empty and grey although the stored value is on.
  const QImage image = grabAndSave(notInstalled, "settings-not-installed.png");
  const QPoint inside = box.mapTo(&notInstalled, QPoint(6, 14));
  const QPoint edge = box.mapTo(&notInstalled, QPoint(1, 10));
  EXPECT_EQ(image.pixelColor(inside), QColor(Qt::white));
  EXPECT_LE(colorDistance(image.pixelColor(edge), Theme::neutral300), 2);
}

TEST_F(SettingsViewTest, EscapeClosesTheWindowAlsoFromAFocusedControl) {
  QWidget* targets[] = {&view, view.checkboxes()[1], view.slider()};
  for (QWidget* target : targets) {
    view.show();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_A);
    EXPECT_TRUE(view.isVisible()) << "another key";
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible()) << target->metaObject()->className();
  }
  EXPECT_TRUE(file().empty()) << "closing changes nothing";
}

TEST_F(SettingsViewTest, EveryOtherCheckboxFlipsItsPreferenceAndSaves) {
  Published<bool>* bound[] = {
      &preferences.autoStart,           &preferences.closeToTray,           &preferences.noActivityAlert,
      &preferences.notifyProjectAssign, &preferences.notifyProjectUnassign, &preferences.notifyTaskAssign,
      &preferences.notifyTaskUnassign,  &preferences.notifyTaskCompleted};
  const char* keys[] = {"autoStart",           "closeToTray",           "noActivityAlert",
                        "notifyProjectAssign", "notifyProjectUnassign", "notifyTaskAssign",
                        "notifyTaskUnassign",  "notifyTaskCompleted"};
  for (std::size_t i = 0; i < 8; ++i) {
    QTest::mouseClick(view.checkboxes()[i], Qt::LeftButton);
    EXPECT_FALSE((*bound[i])()) << keys[i];
    EXPECT_NE(file().find(std::string("\"") + keys[i] + "\": false"), std::string::npos) << keys[i];
  }
  EXPECT_TRUE(preferences.miniTimerEnabled());
}

TEST_F(SettingsViewTest, LayoutDividersAndPicture) {
  EXPECT_EQ(view.size(), QSize(450, 652));
  // Dividers under rows 1-3 and 6-9, none under the last.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(view.dividers()[i] != nullptr, i != 7) << i;
  EXPECT_EQ(view.dividers()[0]->width(), 418);
  EXPECT_EQ(view.dividers()[0]->height(), 1);
  EXPECT_EQ(view.slider()->width(), 418);
  EXPECT_EQ(view.checkboxes()[0]->mapTo(view.widget(), QPoint(20, 0)).x(), 450 - 16);
  QStringList texts;
  for (QLabel* label : view.findChildren<QLabel*>()) texts << label->text();
  EXPECT_EQ(texts, (QStringList{"Launch on startup", "Automatically start Halvora on startup", "Close to tray",
                                "Keep Halvora running in the tray when you close the window", "No activity alert",
                                "Notify when Halvora doesn't monitor your activity", "No activity minutes",
                                "Alert after this many minutes of no activity", "Notifications", "Project assigned",
                                "Project unassigned", "Task assigned", "Task unassigned", "Task completed"}));

  preferences.closeToTray.set(false);
  preferences.noActivityAlertMinutes.set(3);
  QApplication::processEvents();
  const QImage image = grabAndSave(view, "settings.png");
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
  const QPoint on = view.checkboxes()[0]->mapTo(&view, QPoint(10, 10));
  const QPoint off = view.checkboxes()[1]->mapTo(&view, QPoint(10, 10));
  EXPECT_LE(colorDistance(image.pixelColor(on.x() - 4, on.y() + 4), Theme::orange), 2);
  EXPECT_EQ(image.pixelColor(off), QColor(Qt::white));
}

}  // namespace
}  // namespace halvora::test
