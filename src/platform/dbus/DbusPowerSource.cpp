#include "platform/dbus/DbusPowerSource.h"

#include "platform/dbus/DbusPowerReceiver.h"

namespace halvora {

DbusPowerSource::DbusPowerSource() : receiver_(std::make_unique<DbusPowerReceiver>()) {}

DbusPowerSource::~DbusPowerSource() = default;

bool DbusPowerSource::start(Handlers handlers) { return receiver_->start(std::move(handlers)); }

void DbusPowerSource::stop() { receiver_->stop(); }

bool DbusPowerSource::takeSleepInhibitor() { return receiver_->takeSleepInhibitor(); }

void DbusPowerSource::releaseSleepInhibitor() { receiver_->releaseSleepInhibitor(); }

}  // namespace halvora
