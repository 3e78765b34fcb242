#pragma once

#include <functional>
#include <mutex>

#include "platform/power/PowerSource.h"
#include "tracker/power/PowerEvents.h"

namespace halvora {

// Turns sleep, wake, screen lock and unlock into the two callbacks of
// `PowerEvents`. While started it holds a sleep delay inhibitor, released
// only once the sleep callback has returned (so the work it queued is done
// before the machine sleeps), and taken again after the resume; without it
// the sleep notice could be handled only after the wake. Lock and unlock act
// only on a change of the locked state.
class PowerMonitor final : public PowerEvents {
 public:
  explicit PowerMonitor(PowerSource& source);
  ~PowerMonitor() override;
  PowerMonitor(const PowerMonitor&) = delete;
  PowerMonitor& operator=(const PowerMonitor&) = delete;

  void setHandlers(std::function<void()> onSleep, std::function<void()> onWake) override;
  void start() override;
  void stop() override;

 private:
  void prepareForSleep(bool sleeping);
  void lockChanged(bool locked);
  void sleepUnobserved();
  bool isStarted();

  PowerSource& source_;
  std::function<void()> onSleep_;
  std::function<void()> onWake_;
  std::mutex mutex_;
  bool started_ = false;
  bool locked_ = false;
  bool unavailableLogged_ = false;
};

}  // namespace halvora
