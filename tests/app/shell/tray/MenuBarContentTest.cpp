#include "app/shell/tray/MenuBarContent.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include "app/services/PreferencesStore.h"
#include "app/shell/WindowManager.h"
#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"
#include "core/log/Log.h"
#include "platform/fs/AtomicFile.h"
#include "support/ui/UiTest.h"

namespace halvora::test {
namespace {

using Item = MenuBarContent::Item;

class MenuBarContentTest : public AppStateFixture {
 protected:
  void SetUp() override { make(); }

  MenuBarContent::Items items() { return MenuBarContent::items(*state, preferences); }

  TempDir prefsFolder;
  PreferencesStore preferences{prefsFolder / "settings.json"};
  WindowManager windows;
  int quits = 0;
};

TEST_F(MenuBarContentTest, HeaderTexts) {
  struct Case {
    const char* name;
    bool tracking;
    std::int64_t seconds;
    std::optional<std::string> title;
    QString header;
  };
  const std::string forty(40, 'x');
  const Case cases[] = {
      {"not tracking", false, 3725, "ignored", "Today: 01:02:05"},
      {"not tracking, negative", false, -1, std::nullopt, "Today: 00:00:00"},
      {"tracking without title", true, 3725, std::nullopt, "⏱  01:02:05"},
      {"tracking, 40 kept", true, 360000, forty, "⏱  100:00:00  ·  " + QString::fromStdString(forty)},
      {"tracking, 41 cut", true, 0, forty + "y", "⏱  00:00:00  ·  " + QString(39, 'x') + "…"},
  };
  for (const Case& c : cases) {
    state->setIsTracking(c.tracking);
    state->setTodaySeconds(c.seconds);
    state->trackingTaskTitle.set(c.title);
    EXPECT_EQ(items()[Item::header].text, c.header) << c.name;
  }
}

TEST_F(MenuBarContentTest, ModelOverTheSessionStates) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> arrange;
    QString startPause;
    bool startEnabled;
    std::optional<QString> resume;  // none: not listed
    bool logoutShown;
    bool logoutEnabled;
  };
  const Case cases[] = {
      {"logged out", [](AppState&) {}, "Start Tracking", false, std::nullopt, false, true},
      {"logged in, no project", [](AppState& s) { s.isLoggedIn.set(true); }, "Start Tracking", false, std::nullopt,
       true, true},
      {"project selected and suspended",
       [](AppState& s) {
         s.isLoggedIn.set(true);
         s.selectedProjectId.set(5);
         s.suspended.set(true);
       },
       "Start Tracking", true, std::nullopt, true, true},
      {"tracking",
       [](AppState& s) {
         s.isLoggedIn.set(true);
         AppStateProbe::lastTrackedProjectId(s) = 5;
         AppStateProbe::runTimer(s, 5, 9, 0);
       },
       "Pause Tracking", true, std::nullopt, true, true},
      {"after a stop",
       [](AppState& s) {
         s.isLoggedIn.set(true);
         AppStateProbe::lastTrackedProjectId(s) = 5;
         AppStateProbe::lastTrackedProjectName(s) = "Apollo";
       },
       "Start Tracking", false, "Resume Apollo", true, true},
      {"after a stop, name unknown",
       [](AppState& s) {
         s.isLoggedIn.set(true);
         AppStateProbe::lastTrackedProjectId(s) = 5;
       },
       "Start Tracking", false, "Resume Last Project", true, true},
      {"logging out",
       [](AppState& s) {
         s.isLoggedIn.set(true);
         s.isLoggingOut.set(true);
       },
       "Start Tracking", false, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    make();
    c.arrange(*state);
    const MenuBarContent::Items now = items();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(now[Item::startPause].text, c.startPause);
    EXPECT_EQ(now[Item::startPause].enabled, c.startEnabled);
    EXPECT_EQ(now[Item::resume].shown, c.resume.has_value());
    if (c.resume) {
      EXPECT_EQ(now[Item::resume].text, *c.resume);
    }
    EXPECT_EQ(now[Item::logoutDivider].shown, c.logoutShown);
    EXPECT_EQ(now[Item::logout].shown, c.logoutShown);
    EXPECT_EQ(now[Item::logout].enabled, c.logoutEnabled);
    // The rest never changes with the session.
    EXPECT_EQ(now[Item::socketLine], (MenuBarItem{.text = "🔴 Socket Disconnected"}));
    for (Item fixed : {Item::show, Item::hide, Item::settings, Item::about, Item::quit}) {
      EXPECT_TRUE(now[fixed].shown && now[fixed].enabled) << fixed;
    }
    EXPECT_EQ(now[Item::show].text, "Show Halvora");
    EXPECT_EQ(now[Item::hide].text, "Hide Halvora");
    EXPECT_EQ(now[Item::settings].text, "Settings…");
    EXPECT_EQ(now[Item::about].text, "About Halvora");
    EXPECT_EQ(now[Item::quit].text, "Quit Halvora");
  }
  state->isSocketConnected.set(true);
  EXPECT_EQ(items()[Item::socketLine].text, "🟢 Socket Connected");
  EXPECT_FALSE(items()[Item::socketLine].enabled);
}

TEST_F(MenuBarContentTest, MenuActionsFollowTheModelWithoutBeingRebuilt) {
  MenuBarContent content(
      {.state = *state, .preferences = preferences, .windows = windows, .quit = [this] { ++quits; }});
  QMenu& menu = content.menu();
  const QList<QAction*> before = menu.actions();
  ASSERT_EQ(before.size(), MenuBarContent::itemCount);

  state->isLoggedIn.set(true);
  AppStateProbe::lastTrackedProjectId(*state) = 5;
  AppStateProbe::lastTrackedProjectName(*state) = "R&D <b>1</b>";
  state->isSocketConnected.set(true);
  QApplication::processEvents();  // the binder's turn

  EXPECT_EQ(menu.actions(), before);
  const MenuBarContent::Items model = items();
  for (int i = 0; i < MenuBarContent::itemCount; ++i) {
    QAction* action = before[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(action->isVisible(), model[i].shown);
    if (action->isSeparator()) continue;
    EXPECT_EQ(action->text(), MenuBarContent::actionText(model[i].text));
    EXPECT_EQ(action->isEnabled(), model[i].enabled);
    EXPECT_EQ(action->isChecked(), model[i].checked);
  }
  // "&" doubled, so Qt shows it instead of underlining the next letter.
  EXPECT_EQ(content.action(Item::resume)->text(), "Resume R&&D <b>1</b>");
  EXPECT_EQ(before[Item::headerDivider]->isSeparator(), true);

  // The header's time is read when the menu opens, not at every tick.
  state->setTodaySeconds(3725);
  emit menu.aboutToShow();
  EXPECT_EQ(content.action(Item::header)->text(), "Today: 01:02:05");

  menu.popup({100, 100});
  QApplication::processEvents();
  grabAndSave(menu, "tray-menu.png");
  menu.hide();
}

TEST_F(MenuBarContentTest, SwitchesWriteThroughAndQuitGoesToTheBoundedQuit) {
  MenuBarContent content(
      {.state = *state, .preferences = preferences, .windows = windows, .quit = [this] { ++quits; }});
  ASSERT_TRUE(content.action(Item::miniTimer)->isChecked());

  content.action(Item::miniTimer)->trigger();
  EXPECT_FALSE(preferences.miniTimerEnabled());
  const auto saved = AtomicFile::read(prefsFolder / "settings.json");
  ASSERT_TRUE(saved.has_value());
  EXPECT_NE(saved->find("\"miniTimerEnabled\": false"), std::string::npos) << *saved;

  const bool diagnostics = state->diagnosticsLogging();
  content.action(Item::diagnostics)->trigger();
  EXPECT_EQ(state->diagnosticsLogging(), !diagnostics);
  EXPECT_EQ(Log::diagnosticsEnabled(), !diagnostics);
  state->setDiagnosticsLogging(diagnostics);

  content.action(Item::quit)->trigger();
  EXPECT_EQ(quits, 1);
}

TEST_F(MenuBarContentTest, WindowCommandsGoThroughTheWindowManager) {
  windows.define("main", "Halvora", [] { return new QWidget; });
  windows.define("settings", WindowManager::settingsTitle, [] { return new QWidget; });
  MenuBarContent content({.state = *state, .preferences = preferences, .windows = windows, .quit = [] {}});

  content.action(Item::show)->trigger();
  ASSERT_NE(windows.mainWindow(), nullptr);
  content.action(Item::hide)->trigger();
  EXPECT_TRUE(windows.isHidden());
  EXPECT_EQ(windows.mainWindow(), nullptr);
  // Settings shows the application again with its settings window.
  content.action(Item::settings)->trigger();
  EXPECT_FALSE(windows.isHidden());
  std::vector<std::string> visible;
  for (QWidget* window : windows.windows())
    if (window->isVisible()) visible.push_back(window->objectName().toStdString());
  EXPECT_EQ(visible, (std::vector<std::string>{"main", "settings"}));
}

}  // namespace
}  // namespace halvora::test
