#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace halvora {

// The desktop's notification server, as the notification service needs it.
// Implemented over org.freedesktop.Notifications on the session bus. Every
// completion and the action callback run on the thread that made the object
// (the main thread), never inside the call that started them.
class DesktopNotifications {
 public:
  struct Notice {
    std::string title;
    std::string body;
    // When present, clicking the notice reports this action back.
    std::optional<std::string> action{};
  };
  // The server's capabilities, or nothing with the reason none answered.
  using CapabilitiesDone = std::function<void(std::optional<std::vector<std::string>> capabilities,
                                              const std::string& error)>;
  // Nothing on success, else the error's description.
  using PostDone = std::function<void(const std::optional<std::string>& error)>;

  virtual ~DesktopNotifications() = default;

  // False when there is no session bus to reach a server on.
  virtual bool hasBus() const = 0;
  // Asks the server for its capabilities; "no server" is an answer too.
  virtual void capabilities(CapabilitiesDone done) = 0;
  // Shows the notice at once.
  virtual void post(const Notice& notice, PostDone done) = 0;
  // From now on, a click on a notice posted with an action reports it here.
  virtual void watchActions(std::function<void(const std::string& action)> onAction) = 0;
};

}  // namespace halvora
