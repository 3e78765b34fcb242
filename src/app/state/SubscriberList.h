#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/state/Subscription.h"

namespace halvora {

// The subscribers of one signal. Notifying walks a snapshot of the list, so a
// subscriber may subscribe, unsubscribe (itself or another) or cause a nested
// notification while it runs; one unsubscribed during a walk is not called
// again by that walk. Main thread only.
template <class... Args>
class SubscriberList {
 public:
  using Callback = std::function<void(const Args&...)>;

  SubscriberList() = default;
  SubscriberList(const SubscriberList&) = delete;
  SubscriberList& operator=(const SubscriberList&) = delete;

  Subscription add(Callback callback) {
    auto entry = std::make_shared<Entry>(Entry{std::move(callback), true});
    entries_->push_back(entry);
    std::weak_ptr<std::vector<std::shared_ptr<Entry>>> list = entries_;
    return Subscription([list, entry] {
      entry->active = false;
      if (auto entries = list.lock()) std::erase(*entries, entry);
    });
  }

  void notify(const Args&... args) const {
    const auto snapshot = *entries_;
    for (const auto& entry : snapshot) {
      if (entry->active) entry->callback(args...);
    }
  }

  std::size_t size() const { return entries_->size(); }

 private:
  struct Entry {
    Callback callback;
    bool active;
  };
  // Shared so a Subscription that outlives the list finds it gone.
  std::shared_ptr<std::vector<std::shared_ptr<Entry>>> entries_ =
      std::make_shared<std::vector<std::shared_ptr<Entry>>>();
};

}  // namespace halvora
