#pragma once

#include <memory>

#include "platform/notify/DesktopNotifications.h"

namespace halvora {

class DbusNotificationsReceiver;

// org.freedesktop.Notifications over a private connection to the session
// bus, with asynchronous calls only, so the calling (main) thread never
// waits on the server. Notify goes out as application "Halvora", replacing
// nothing, with the "default" action only when the notice has one, the
// "sound-name" hint and the server's own time-out. Clicks (ActionInvoked)
// are mapped back to the notice's action by notification id; a closed
// notification (NotificationClosed) is forgotten. Only signals from the
// current owner of the server's name count. Needs a QCoreApplication; make
// it on the thread whose event loop should deliver the answers.
class DbusNotifications final : public DesktopNotifications {
 public:
  DbusNotifications();
  ~DbusNotifications() override;
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  bool hasBus() const override;
  void capabilities(CapabilitiesDone done) override;
  void post(const Notice& notice, PostDone done) override;
  void watchActions(std::function<void(const std::string& action)> onAction) override;

 private:
  std::unique_ptr<DbusNotificationsReceiver> receiver_;
};

}  // namespace halvora
