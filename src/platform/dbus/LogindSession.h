#pragma once

#include <QString>

class QDBusConnection;

namespace halvora {

// The object path of the login session whose lock matters, found as desktop
// programs find it: the session named by $XDG_SESSION_ID, else the user's
// display session (the graphical session logind names for the user), else
// the session of this process. Asking by process alone finds nothing for
// programs that the user's service manager started (desktop launchers and
// autostart on current desktops): they belong to no session. Empty when
// logind names none. Blocking: a few round trips to logind on `system`,
// each waiting at most `timeoutMs`.
QString logindSessionPath(const QDBusConnection& system, int timeoutMs);

}  // namespace halvora
