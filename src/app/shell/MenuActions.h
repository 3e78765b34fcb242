#pragma once

namespace halvora {

class WindowManager;

// Actions of the tray menu that belong to the shell. Main thread only.
namespace MenuActions {

// Activates the application and shows the About box: the application's
// icon, "Halvora" and the version.
void showAbout(WindowManager& windows);

}  // namespace MenuActions
}  // namespace halvora
