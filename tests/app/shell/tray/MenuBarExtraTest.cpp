#include "app/shell/tray/MenuBarExtra.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "app/services/PreferencesStore.h"
#include "app/shell/WindowManager.h"
#include "app/shell/tray/TrayIcon.h"
#include "app/state/AppStateFixture.h"
#include "app/state/AppStateProbe.h"

namespace halvora::test {
namespace {

class MenuBarExtraTest : public AppStateFixture {
 protected:
  void SetUp() override { make(); }

  TempDir prefsFolder;
  PreferencesStore preferences{prefsFolder / "settings.json"};
  WindowManager windows;
};

TEST_F(MenuBarExtraTest, TooltipFollowsEveryClockWriteAndTheIconTheTimer) {
  MenuBarExtra extra({.state = *state, .preferences = preferences, .windows = windows, .quit = [] {}});
  QSystemTrayIcon& tray = extra.trayIcon();
  EXPECT_EQ(tray.icon().cacheKey(), TrayIcon::inactive().cacheKey());
  EXPECT_TRUE(tray.toolTip().isEmpty());
  EXPECT_EQ(tray.contextMenu(), &extra.content().menu());

  state->trackingTaskTitle.set("R&D <b>1</b>");
  AppStateProbe::runTimer(*state, 5, 9, 0);
  QApplication::processEvents();
  EXPECT_EQ(tray.icon().cacheKey(), TrayIcon::active().cacheKey());

  // Each write of the clock rewrites the tooltip at once, no turn needed.
  for (std::int64_t seconds : {3724, 3725}) {
    state->setTodaySeconds(seconds);
    EXPECT_EQ(extra.label().text(), QString::fromStdString(AppState::format(seconds)) + "  ·  R&D <b>1</b>");
    EXPECT_EQ(tray.toolTip(), extra.label().toolTip());
  }

  state->setIsTracking(false);
  QApplication::processEvents();
  EXPECT_EQ(tray.icon().cacheKey(), TrayIcon::inactive().cacheKey());
  EXPECT_TRUE(tray.toolTip().isEmpty());
}

}  // namespace
}  // namespace halvora::test
