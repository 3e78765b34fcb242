#pragma once

#include <QObject>

#include "platform/dispatch/MainExecutor.h"

namespace halvora {

// The main thread as the Qt event loop sees it: work posted from any thread
// runs as a queued call on the thread that made this executor, timers are
// Qt timers there. Make it on the main thread after the application object.
class EventLoopExecutor final : public MainExecutor {
 public:
  EventLoopExecutor();

  void async(Work work) override;
  TimerHandle asyncAfter(Millis delay, Work work) override;
  TimerHandle repeating(Millis initialDelay, Millis interval, Work work) override;
  bool isCurrent() const override;

 private:
  QObject context_;
};

}  // namespace halvora
