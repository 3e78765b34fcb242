#include "platform/dispatch/SerialQueue.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <future>
#include <stdexcept>

namespace halvora {
namespace {

// Linux thread names hold 15 characters plus the terminator.
constexpr std::size_t kThreadNameMax = 15;

// Heap order for delayed work: the earliest deadline on top, ties in the
// order they were queued.
constexpr auto later = [](const auto& a, const auto& b) {
  return a.deadline != b.deadline ? a.deadline > b.deadline : a.sequence > b.sequence;
};

// The log layer sits above this one, so a work item that throws is reported
// straight to stderr; the queue keeps serving the rest of its work.
void runGuarded(const Work& work, const std::string& label) {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "halvora: work on queue %s threw: %s\n", label.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "halvora: work on queue %s threw a non-standard exception\n", label.c_str());
  }
}

}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

SerialQueue::~SerialQueue() {
  std::vector<Delayed> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  dropped.swap(delayed_);
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The current item returns into run() after this object is gone; run()
    // finishes the queued work from its own stack.
    orphaned_->destroyed = true;
    orphaned_->leftover.swap(ready_);
    lock.unlock();
    thread_.detach();
    return;
  }
  lock.unlock();
  wake_.notify_one();
  thread_.join();
}

void SerialQueue::async(Work work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    ready_.push_back(std::move(work));
  }
  wake_.notify_one();
}

TimerHandle SerialQueue::asyncAfter(Millis delay, Work work) {
  TimerHandle handle = TimerHandle::make();
  pushDelayed({std::chrono::steady_clock::now() + delay, 0, std::make_shared<Work>(std::move(work)), handle,
               Millis::zero()});
  return handle;
}

TimerHandle SerialQueue::repeating(Millis initialDelay, Millis interval, Work work) {
  if (interval <= Millis::zero()) throw std::invalid_argument("repeating timer needs a positive interval");
  TimerHandle handle = TimerHandle::make();
  pushDelayed({std::chrono::steady_clock::now() + initialDelay, 0, std::make_shared<Work>(std::move(work)),
               handle, interval});
  return handle;
}

bool SerialQueue::isCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

void SerialQueue::sync(const Work& work) {
  if (isCurrent()) {
    work();
    return;
  }
  // Shared so that work dropped by a queue being destroyed breaks the promise
  // instead of leaving the caller waiting.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  async([done, &work] {
    try {
      work();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  finished.get();
}

void SerialQueue::pushDelayed(Delayed item) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    item.sequence = nextSequence_++;
    delayed_.push_back(std::move(item));
    std::push_heap(delayed_.begin(), delayed_.end(), later);
  }
  wake_.notify_one();
}

void SerialQueue::moveDueToReady(TimePoint now) {
  while (!delayed_.empty() && delayed_.front().deadline <= now) {
    std::pop_heap(delayed_.begin(), delayed_.end(), later);
    Delayed item = std::move(delayed_.back());
    delayed_.pop_back();
    if (item.handle.isCancelled()) continue;
    ready_.push_back([work = item.work, handle = item.handle] {
      if (!handle.isCancelled()) (*work)();
    });
    if (item.interval > Millis::zero()) {
      // Runs missed while the queue was busy collapse into this one; the
      // next run is the first grid point after now.
      const auto missed = (now - item.deadline) / item.interval;
      item.deadline += item.interval * (missed + 1);
      item.sequence = nextSequence_++;
      delayed_.push_back(std::move(item));
      std::push_heap(delayed_.begin(), delayed_.end(), later);
    }
  }
}

void SerialQueue::run() {
  const std::string label = label_;
  pthread_setname_np(pthread_self(), label.substr(0, kThreadNameMax).c_str());

  Orphaned orphaned;
  std::unique_lock lock(mutex_);
  orphaned_ = &orphaned;
  for (;;) {
    moveDueToReady(std::chrono::steady_clock::now());
    if (!ready_.empty()) {
      Work work = std::move(ready_.front());
      ready_.pop_front();
      lock.unlock();
      runGuarded(work, label);
      work = nullptr;  // its captures go before the lock is taken again
      if (orphaned.destroyed) {
        for (const Work& rest : orphaned.leftover) runGuarded(rest, label);
        return;
      }
      lock.lock();
      continue;
    }
    if (stopping_) return;
    if (delayed_.empty()) {
      wake_.wait(lock);
    } else {
      // A copy: wait_until reads its argument again after waking, when
      // delayed_ may have been reallocated by another thread.
      const TimePoint deadline = delayed_.front().deadline;
      wake_.wait_until(lock, deadline);
    }
  }
}

}  // namespace halvora
