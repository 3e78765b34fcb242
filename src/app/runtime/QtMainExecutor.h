#pragma once

#include <QObject>
#include <QThread>

#include "platform/dispatch/MainExecutor.h"

namespace halvora {

// The main executor of the application: work runs on the thread of the
// QCoreApplication through Qt's event loop, in the order it was queued from
// any one thread; delays and repeating timers are Qt timers on that thread,
// precise to the millisecond. Made once the application object exists,
// on its thread, and installed with MainExecutor::install.
class QtMainExecutor final : public MainExecutor {
 public:
  QtMainExecutor();
  ~QtMainExecutor() override;
  QtMainExecutor(const QtMainExecutor&) = delete;
  QtMainExecutor& operator=(const QtMainExecutor&) = delete;

  void async(Work work) override;
  TimerHandle asyncAfter(Millis delay, Work work) override;
  TimerHandle repeating(Millis initialDelay, Millis interval, Work work) override;
  bool isCurrent() const override;

 private:
  void startTimer(Millis initialDelay, Millis interval, TimerHandle handle, Work work);

  // Receives the queued work; lives on the application's thread.
  QObject* context_;
};

}  // namespace halvora
