#include "tracker/engine/TodayTotalsHandOff.h"

#include <array>
#include <deque>
#include <mutex>
#include <type_traits>
#include <vector>

#include "tracker/engine/TrackerService.h"

namespace halvora {

struct TodayTotalsHandOff::Slot {
  struct Totals {
    std::uint64_t number = 0;  // 0: nothing kept here
    std::int64_t live = 0;
    std::int64_t credited = 0;
  };

  std::mutex lock;
  std::weak_ptr<TrackerService> engine;
  // Runs on across the slot's engines, so no number is ever handed out twice.
  std::uint64_t published = 0;
  std::array<Totals, kKept> kept{};
};

namespace {

// Made once and never destroyed: queued work may name a slot at any time.
struct SlotPool {
  std::mutex lock;
  std::deque<TodayTotalsHandOff::Slot> slots;
  std::vector<TodayTotalsHandOff::Slot*> unused;
};

SlotPool& pool() {
  static auto* instance = new SlotPool;
  return *instance;
}

void deliver(TodayTotalsHandOff::Slot* slot, std::uint64_t number) {
  std::shared_ptr<TrackerService> engine;
  TodayTotalsHandOff::Slot::Totals totals;
  {
    std::lock_guard lock(slot->lock);
    totals = slot->kept[number % TodayTotalsHandOff::kKept];
    if (totals.number != number) return;
    engine = slot->engine.lock();
  }
  if (engine && engine->onTick) engine->onTick(totals.live, totals.credited);
}

}  // namespace

TodayTotalsHandOff::TodayTotalsHandOff() {
  SlotPool& slots = pool();
  std::lock_guard lock(slots.lock);
  if (slots.unused.empty()) {
    slot_ = &slots.slots.emplace_back();
  } else {
    slot_ = slots.unused.back();
    slots.unused.pop_back();
  }
}

TodayTotalsHandOff::~TodayTotalsHandOff() {
  {
    std::lock_guard lock(slot_->lock);
    slot_->engine.reset();
    slot_->kept.fill({});
  }
  SlotPool& slots = pool();
  std::lock_guard lock(slots.lock);
  slots.unused.push_back(slot_);
}

void TodayTotalsHandOff::bind(std::weak_ptr<TrackerService> engine) {
  std::lock_guard lock(slot_->lock);
  slot_->engine = std::move(engine);
}

Work TodayTotalsHandOff::publish(std::int64_t live, std::int64_t credited) {
  std::uint64_t number;
  {
    std::lock_guard lock(slot_->lock);
    number = ++slot_->published;
    slot_->kept[number % kKept] = {.number = number, .live = live, .credited = credited};
  }
  auto work = [slot = slot_, number] { deliver(slot, number); };
  // What keeps the post free of allocations: std::function stores small,
  // trivially copyable callables in place.
  static_assert(std::is_trivially_copyable_v<decltype(work)> && sizeof(work) <= 2 * sizeof(void*));
  return work;
}

}  // namespace halvora
