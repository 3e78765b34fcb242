#include "platform/dbus/DbusPowerSource.h"

#include "platform/dbus/DbusPowerReceiver.h"

namespace halvora {

DbusPowerSource::DbusPowerSource() : receiver_(std::make_unique<DbusPowerReceiver>()) {}

DbusPowerSource::~DbusPowerSource() = default;

void DbusPowerSource::start(Handlers handlers) { receiver_->start(std::move(handlers)); }

void DbusPowerSource::stop() { receiver_->stop(); }

void DbusPowerSource::takeSleepInhibitor() { receiver_->takeSleepInhibitor(); }

void DbusPowerSource::releaseSleepInhibitor() { receiver_->releaseSleepInhibitor(); }

}  // namespace halvora
