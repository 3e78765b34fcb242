#pragma once

#include <memory>

#include "platform/power/PowerSource.h"

namespace halvora {

class DbusPowerReceiver;

// Sleep and lock notices from D-Bus: logind's PrepareForSleep on the system
// bus, the login session's Lock and Unlock signals and its LockedHint
// property (the session found by LogindSession), and the ActiveChanged
// signal of org.freedesktop.ScreenSaver and of org.gnome.ScreenSaver on the
// session bus. Only signals sent by the owner of each well-known name count,
// so another program cannot fake a sleep or a lock. Listens on a thread of
// its own with private bus connections; the calls to logind are made there,
// never on the caller's thread. Needs a QCoreApplication to exist.
class DbusPowerSource final : public PowerSource {
 public:
  DbusPowerSource();
  ~DbusPowerSource() override;
  DbusPowerSource(const DbusPowerSource&) = delete;
  DbusPowerSource& operator=(const DbusPowerSource&) = delete;

  void start(Handlers handlers) override;
  void stop() override;
  void takeSleepInhibitor() override;
  void releaseSleepInhibitor() override;

 private:
  std::unique_ptr<DbusPowerReceiver> receiver_;
};

}  // namespace halvora
