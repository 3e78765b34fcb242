#include "app/services/NotificationService.h"

#include <algorithm>
#include <vector>

#include "core/log/Log.h"
#include "platform/dbus/DbusNotifications.h"
#include "platform/dispatch/MainExecutor.h"

namespace halvora {
namespace {

// A server that reads markup in bodies would otherwise take text from the
// server ("<b>", "&amp;") as formatting; escaped, it shows as written.
std::string escapeMarkup(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

NotificationService& NotificationService::shared() {
  static NotificationService* instance = [] {
    static DbusNotifications* desktop = new DbusNotifications();
    return new NotificationService(*desktop, MainExecutor::shared());
  }();
  return *instance;
}

NotificationService::NotificationService(DesktopNotifications& desktop, Executor& main)
    : desktop_(desktop), main_(main), alive_(std::make_shared<NotificationService*>(this)) {}

NotificationService::~NotificationService() = default;

void NotificationService::requestAuthorization() {
  if (!desktop_.hasBus()) {
    Log::warn("Notifications will use the in-app toast: there is no session bus to reach a notification server on");
    return;
  }
  if (requested_) return;
  requested_ = true;
  desktop_.watchActions([this, weak = std::weak_ptr<NotificationService*>(alive_)](const std::string& action) {
    main_.async([weak, action] {
      auto self = weak.lock();
      if (self && (*self)->onAction) (*self)->onAction(action);
    });
  });
  desktop_.capabilities([](const std::optional<std::vector<std::string>>& capabilities, const std::string& error) {
    // No server owning the name is the answer "denied", not an error.
    if (!capabilities && error.find("ServiceUnknown") == std::string::npos &&
        error.find("NameHasNoOwner") == std::string::npos)
      Log::error("Notify auth error: " + error);
    Log::info(std::string("Notification authorization granted=") + (capabilities ? "true" : "false"));
  });
}

void NotificationService::notify(const std::string& title, const std::string& body,
                                 const std::optional<std::string>& action) {
  main_.async([weak = std::weak_ptr<NotificationService*>(alive_), title, body, action] {
    if (auto self = weak.lock()) (*self)->show(title, body, action);
  });
}

void NotificationService::show(const std::string& title, const std::string& body,
                               const std::optional<std::string>& action) {
  if (!desktop_.hasBus()) {
    Log::warn("Notify → in-app toast (no session bus; no desktop notifications without one)");
    deliverInApp(title, body);
    return;
  }
  desktop_.capabilities([weak = std::weak_ptr<NotificationService*>(alive_), title, body, action](
                            const std::optional<std::vector<std::string>>& capabilities, const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    if (!capabilities) {
      Log::warn("Notify → in-app toast (no notification server answered on the session bus)");
      (*self)->deliverInApp(title, body);
      return;
    }
    const bool markup = std::ranges::find(*capabilities, "body-markup") != capabilities->end();
    (*self)->postNative(title, body, action, markup);
  });
}

void NotificationService::postNative(const std::string& title, const std::string& body,
                                     const std::optional<std::string>& action, bool bodyMarkup) {
  desktop_.post({.title = title, .body = bodyMarkup ? escapeMarkup(body) : body, .action = action},
                [weak = std::weak_ptr<NotificationService*>(alive_), title, body](
                    const std::optional<std::string>& error) {
                  if (!error) return;
                  Log::warn("Notify native add failed, falling back: " + *error);
                  if (auto self = weak.lock()) (*self)->deliverInApp(title, body);
                });
}

void NotificationService::deliverInApp(const std::string& title, const std::string& body) {
  main_.async([weak = std::weak_ptr<NotificationService*>(alive_), title, body] {
    auto self = weak.lock();
    if (self && (*self)->onInAppBanner) (*self)->onInAppBanner(title, body);
  });
}

}  // namespace halvora
