#include "app/shell/tray/MenuBarContent.h"

#include "app/services/PreferencesStore.h"
#include "app/shell/MenuActions.h"
#include "app/shell/WindowManager.h"
#include "app/shell/tray/TitleCut.h"
#include "app/state/AppState.h"

namespace halvora {
namespace {

bool isDivider(int item) {
  return item == MenuBarContent::headerDivider || item == MenuBarContent::socketDivider ||
         item == MenuBarContent::logoutDivider || item == MenuBarContent::aboutDivider;
}

QString headerText(const AppState& state) {
  const QString time = QString::fromStdString(AppState::format(state.todaySeconds()));
  if (!state.isTracking()) return QStringLiteral("Today: ") + time;
  QString text = QStringLiteral("⏱  ") + time;
  if (const auto& title = state.trackingTaskTitle())
    text += QStringLiteral("  ·  ") + TitleCut::cut(QString::fromStdString(*title), MenuBarContent::headerTitleLimit);
  return text;
}

}  // namespace

MenuBarContent::MenuBarContent(Dependencies dependencies)
    : deps_(std::move(dependencies)), stateBinder_(deps_.state), preferencesBinder_(deps_.preferences) {
  addEntries();
  connect(&stateBinder_, &StateBinder::refreshed, this, &MenuBarContent::refresh);
  connect(&preferencesBinder_, &StateBinder::refreshed, this, &MenuBarContent::refresh);
  connect(&menu_, &QMenu::aboutToShow, this, &MenuBarContent::refresh);
  refresh();
}

MenuBarContent::Items MenuBarContent::items(const AppState& state, const PreferencesStore& preferences) {
  Items items;
  const bool tracking = state.isTracking();
  const bool loggedIn = state.isLoggedIn();
  items[header] = {.text = headerText(state)};
  items[socketLine] = {.text = state.isSocketConnected() ? QStringLiteral("🟢 Socket Connected")
                                                         : QStringLiteral("🔴 Socket Disconnected")};
  items[startPause] = {.text = tracking ? QStringLiteral("Pause Tracking") : QStringLiteral("Start Tracking"),
                       .enabled = tracking || (loggedIn && state.selectedProjectId().has_value())};
  items[resume] = {.text = QStringLiteral("Resume ") + QString::fromStdString(state.resumeTargetLabel()),
                   .shown = state.hasResumeTarget(),
                   .enabled = true};
  items[show] = {.text = QStringLiteral("Show Halvora"), .enabled = true};
  items[hide] = {.text = QStringLiteral("Hide Halvora"), .enabled = true};
  items[settings] = {.text = QStringLiteral("Settings…"), .enabled = true};
  items[logoutDivider] = {.shown = loggedIn};
  items[logout] = {.text = QStringLiteral("Logout"), .shown = loggedIn, .enabled = !state.isLoggingOut()};
  items[about] = {.text = QStringLiteral("About Halvora"), .enabled = true};
  items[miniTimer] = {.text = QStringLiteral("Mini timer"), .enabled = true, .checked = preferences.miniTimerEnabled()};
  items[diagnostics] = {
      .text = QStringLiteral("Diagnostics Logging"), .enabled = true, .checked = state.diagnosticsLogging()};
  items[quit] = {.text = QStringLiteral("Quit Halvora"), .enabled = true};
  return items;
}

QString MenuBarContent::actionText(const QString& text) {
  QString doubled = text;
  return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void MenuBarContent::addEntries() {
  for (int item = 0; item < itemCount; ++item) {
    QAction* action = menu_.addAction(QString());
    action->setSeparator(isDivider(item));
    actions_[item] = action;
  }
  actions_[miniTimer]->setCheckable(true);
  actions_[diagnostics]->setCheckable(true);

  AppState& state = deps_.state;
  WindowManager& windows = deps_.windows;
  const auto on = [this](Item item, auto work) { connect(actions_[item], &QAction::triggered, this, work); };
  on(startPause, [&state] { state.toggleTracking(); });
  on(resume, [&state] { state.resumeLast(); });
  on(show, [&windows] { windows.showMainWindow(); });
  on(hide, [&windows] { windows.hideApp(); });
  on(settings, [&windows] {
    windows.unhide();
    windows.open("settings");
  });
  on(logout, [&state] { state.logout(); });
  on(about, [&windows] { MenuActions::showAbout(windows); });
  on(miniTimer, [this](bool checked) {
    deps_.preferences.miniTimerEnabled.set(checked);
    deps_.preferences.save();
  });
  on(diagnostics, [&state](bool checked) { state.setDiagnosticsLogging(checked); });
  on(quit, [this] { deps_.quit(); });
}

void MenuBarContent::refresh() {
  const Items now = items(deps_.state, deps_.preferences);
  for (int item = 0; item < itemCount; ++item) {
    QAction* action = actions_[item];
    action->setVisible(now[item].shown);
    if (isDivider(item)) continue;
    action->setText(actionText(now[item].text));
    action->setEnabled(now[item].enabled);
    if (action->isCheckable()) action->setChecked(now[item].checked);
  }
}

}  // namespace halvora
