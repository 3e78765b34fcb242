#include "platform/dbus/DbusNotifications.h"

#include "platform/dbus/DbusNotificationsReceiver.h"

namespace halvora {

DbusNotifications::DbusNotifications() : receiver_(std::make_unique<DbusNotificationsReceiver>()) {}

DbusNotifications::~DbusNotifications() = default;

bool DbusNotifications::hasBus() const { return receiver_->hasBus(); }

void DbusNotifications::capabilities(CapabilitiesDone done) { receiver_->capabilities(std::move(done)); }

void DbusNotifications::post(const Notice& notice, PostDone done) { receiver_->post(notice, std::move(done)); }

void DbusNotifications::watchActions(std::function<void(const std::string& action)> onAction) {
  receiver_->watchActions(std::move(onAction));
}

}  // namespace halvora
