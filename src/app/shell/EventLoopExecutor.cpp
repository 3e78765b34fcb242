#include "app/shell/EventLoopExecutor.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <stdexcept>

namespace halvora {

EventLoopExecutor::EventLoopExecutor() = default;

void EventLoopExecutor::async(Work work) {
  QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

TimerHandle EventLoopExecutor::asyncAfter(Millis delay, Work work) {
  TimerHandle handle = TimerHandle::make();
  // Qt timers belong to the thread that starts them: start it on ours.
  async([this, delay, handle, work = std::move(work)]() mutable {
    QTimer::singleShot(delay, &context_, [handle, work = std::move(work)] {
      if (!handle.isCancelled()) work();
    });
  });
  return handle;
}

TimerHandle EventLoopExecutor::repeating(Millis initialDelay, Millis interval, Work work) {
  if (interval.count() <= 0) throw std::invalid_argument("repeating: the interval must be positive");
  TimerHandle handle = TimerHandle::make();
  async([this, initialDelay, interval, handle, work = std::move(work)]() mutable {
    auto* timer = new QTimer(&context_);
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, handle, work] {
      if (handle.isCancelled()) {
        timer->deleteLater();
        return;
      }
      work();
    });
    QTimer::singleShot(initialDelay, timer, [timer, handle, work] {
      if (handle.isCancelled()) {
        timer->deleteLater();
        return;
      }
      work();
      timer->start();
    });
  });
  return handle;
}

bool EventLoopExecutor::isCurrent() const { return QThread::currentThread() == context_.thread(); }

}  // namespace halvora
