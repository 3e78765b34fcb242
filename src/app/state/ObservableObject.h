#pragma once

#include <functional>

#include "app/state/SubscriberList.h"
#include "app/state/Subscription.h"

namespace halvora {

// An object whose observers hear, after any of its published values was
// written, that it changed: one object-wide signal without arguments. Views
// redraw from it; the values' own subscribers (Published::subscribe) hear
// first.
class ObservableObject {
 public:
  ObservableObject() = default;
  ObservableObject(const ObservableObject&) = delete;
  ObservableObject& operator=(const ObservableObject&) = delete;

  Subscription onChange(std::function<void()> observer) { return changed_.add(std::move(observer)); }
  void notifyChanged() const { changed_.notify(); }

 protected:
  ~ObservableObject() = default;

 private:
  SubscriberList<> changed_;
};

}  // namespace halvora
