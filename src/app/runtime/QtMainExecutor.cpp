#include "app/runtime/QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace halvora {

QtMainExecutor::QtMainExecutor() {
  if (!QCoreApplication::instance()) throw std::logic_error("QtMainExecutor needs the application object");
  context_ = new QObject();
  context_->moveToThread(QCoreApplication::instance()->thread());
}

QtMainExecutor::~QtMainExecutor() {
  // Work and timers still pending for the context are dropped with it.
  if (isCurrent()) delete context_;
  else context_->deleteLater();
}

void QtMainExecutor::async(Work work) {
  QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

TimerHandle QtMainExecutor::asyncAfter(Millis delay, Work work) {
  TimerHandle handle = TimerHandle::make();
  startTimer(delay, Millis::zero(), handle, std::move(work));
  return handle;
}

TimerHandle QtMainExecutor::repeating(Millis initialDelay, Millis interval, Work work) {
  if (interval <= Millis::zero()) throw std::invalid_argument("repeating timer needs a positive interval");
  TimerHandle handle = TimerHandle::make();
  startTimer(initialDelay, interval, handle, std::move(work));
  return handle;
}

void QtMainExecutor::startTimer(Millis initialDelay, Millis interval, TimerHandle handle, Work work) {
  // Timers belong to the thread that runs them, so they are made there.
  async([context = context_, initialDelay, interval, handle, work = std::move(work)]() mutable {
    if (handle.isCancelled()) return;
    auto* timer = new QTimer(context);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    timer->setInterval(static_cast<int>(std::max<Millis::rep>(0, initialDelay.count())));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, interval, handle, work = std::move(work)] {
      if (handle.isCancelled()) {
        timer->deleteLater();
        return;
      }
      if (interval > Millis::zero() && timer->isSingleShot()) {
        // After the first run the timer keeps its own grid; runs missed
        // while the thread was busy collapse into one.
        timer->setSingleShot(false);
        timer->start(static_cast<int>(interval.count()));
      } else if (interval == Millis::zero()) {
        timer->deleteLater();
      }
      work();
    });
    timer->start();
  });
}

bool QtMainExecutor::isCurrent() const { return QThread::currentThread() == context_->thread(); }

}  // namespace halvora
