#pragma once

#include <functional>
#include <memory>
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
  Published(ObservableObject& owner, T initial) : owner_(owner), value_(std::make_shared<T>(std::move(initial))) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return *value_; }
  const T& operator()() const { return *value_; }

  // The current value, kept as it is by no later write: a reader may hold a
  // large value (a list) across writes without copying it.
  std::shared_ptr<const T> share() const { return value_; }

  void set(T value) {
    // Written in place unless a share() or a walk of the subscribers still
    // holds the stored value; those keep the value they were given.
    if (value_.use_count() == 1) {
      *value_ = std::move(value);
    } else {
      value_ = std::make_shared<T>(std::move(value));
    }
    // Held for the walk: a subscriber may write the value again.
    const std::shared_ptr<const T> announced = value_;
    subscribers_.notify(*announced);
    owner_.notifyChanged();
  }

  // Calls `subscriber` with the current value at once, then with every value
  // written until the subscription ends.
  Subscription subscribe(std::function<void(const T&)> subscriber) {
    auto subscription = subscribers_.add(subscriber);
    subscriber(*share());
    return subscription;
  }

 private:
  ObservableObject& owner_;
  std::shared_ptr<T> value_;
  SubscriberList<T> subscribers_;
};

}  // namespace halvora
