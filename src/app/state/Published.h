#pragma once

#include <functional>
#include <utility>

#include "app/state/ObservableObject.h"
#include "app/state/SubscriberList.h"
#include "app/state/Subscription.h"

namespace halvora {

// One observable value of an ObservableObject. set() stores the value, then
// hands it to this value's subscribers, then fires the owner's change signal,
// every time, also when the value did not change: a write is an
// announcement. Main thread only.
template <class T>
class Published {
 public:
  Published(ObservableObject& owner, T initial) : owner_(owner), value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  const T& operator()() const { return value_; }

  void set(T value) {
    value_ = std::move(value);
    // Subscribers get a copy: one of them may write the value again.
    const T announced = value_;
    subscribers_.notify(announced);
    owner_.notifyChanged();
  }

  // Calls `subscriber` with the current value at once, then with every value
  // written until the subscription ends.
  Subscription subscribe(std::function<void(const T&)> subscriber) {
    auto subscription = subscribers_.add(subscriber);
    subscriber(value_);
    return subscription;
  }

 private:
  ObservableObject& owner_;
  T value_;
  SubscriberList<T> subscribers_;
};

}  // namespace halvora
