#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/Notifier.h"
#include "platform/dispatch/Executor.h"

namespace halvora {

class DesktopNotifications;

// The one road by which the application tells the user something outside
// its windows: a desktop notification while a notification server answers
// on the session bus, otherwise an in-app toast through onInAppBanner. A
// notification may carry an action word, handed back through onAction when
// the user clicks it.
//
// The platform's permission maps onto the bus: no session bus is the run
// that can have no native notifications; a server that answers counts as
// permission given, none as permission denied. So no message ever waits for
// a prompt. Every decision is taken on the main executor; callbacks into the
// application run there too, queued.
class NotificationService final : public Notifier {
 public:
  // On the session bus and the main executor; never destroyed.
  static NotificationService& shared();

  NotificationService(DesktopNotifications& desktop, Executor& main);
  ~NotificationService() override;
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  void notify(const std::string& title, const std::string& body,
              const std::optional<std::string>& action = std::nullopt) override;
  // Starts listening for clicks and logs whether a server answers; once per
  // run. Main thread, during launch.
  void requestAuthorization();

  // Set once by the application state at its start-up.
  std::function<void(const std::string& title, const std::string& body)> onInAppBanner;
  std::function<void(const std::string& action)> onAction;

 private:
  void show(const std::string& title, const std::string& body, const std::optional<std::string>& action);
  void postNative(const std::string& title, const std::string& body, const std::optional<std::string>& action,
                  bool bodyMarkup);
  void deliverInApp(const std::string& title, const std::string& body);

  DesktopNotifications& desktop_;
  Executor& main_;
  bool requested_ = false;
  std::shared_ptr<NotificationService*> alive_;
};

}  // namespace halvora
