#pragma once

#include <QMenu>
#include <QObject>
#include <array>
#include <functional>
#include <memory>

#include "app/shell/tray/MenuBarItem.h"
#include "app/views/StateBinder.h"

namespace halvora {

class AppState;
class PreferencesStore;
class WindowManager;

// The tray's pull-down menu: sixteen fixed entries whose texts, visibility,
// enabled and ticked states are a pure function of the state and the
// preferences (items()). The QMenu keeps one QAction per entry for its whole
// life and only updates them, after every change of the state or the
// preferences and again just before it opens (the header's time is read
// then); it is never rebuilt. Main thread only.
class MenuBarContent : public QObject {
 public:
  enum Item {
    header,
    headerDivider,
    socketLine,
    socketDivider,
    startPause,
    resume,
    show,
    hide,
    settings,
    logoutDivider,
    logout,
    aboutDivider,
    about,
    miniTimer,
    diagnostics,
    quit,
    itemCount
  };
  using Items = std::array<MenuBarItem, itemCount>;

  static constexpr int headerTitleLimit = 40;

  struct Dependencies {
    AppState& state;
    PreferencesStore& preferences;
    WindowManager& windows;
    // The one bounded quit.
    std::function<void()> quit;
  };

  explicit MenuBarContent(Dependencies dependencies);

  // The entries as the state and preferences make them now.
  static Items items(const AppState& state, const PreferencesStore& preferences);
  // A server text as a QAction text: "&" would mark a shortcut and vanish.
  static QString actionText(const QString& text);

  QMenu& menu() { return menu_; }
  QAction* action(Item item) const { return actions_[item]; }
  // Updates every action from items().
  void refresh();

 private:
  void addEntries();

  Dependencies deps_;
  QMenu menu_;
  std::array<QAction*, itemCount> actions_{};
  StateBinder stateBinder_;
  StateBinder preferencesBinder_;
};

}  // namespace halvora
