// The quit frees the state while the floor queue, which lives as long as
// the process, may still hold writes the state queued, a sign-out's
// clearing writes among them. Those writes must need nothing but the
// stores: run under the address sanitizer, a write that read the freed
// state's data fails here.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "app/state/AppState.h"
#include "app/state/AppStateFixture.h"
#include "app/state/AppStateFloorQueueFixture.h"
#include "platform/dispatch/Spawn.h"

namespace halvora::test {
namespace {

class AppStateShutdownTest : public AppStateFloorQueueFixture {
 protected:
  ~AppStateShutdownTest() override { release(); }

  // Pumps the main executor, each round waiting for the floor queue's
  // answers, until neither has more to do.
  void settle() {
    for (int round = 0; round < 20; ++round) {
      executor.runUntilIdle();
      floorQueue.sync([] {});
    }
  }
  // Holds the floor queue behind a write that takes its time.
  void stallFloorQueue() {
    floorQueue.async([stalled = stalled.get_future().share()] { stalled.wait(); });
  }
  void release() {
    if (!released) stalled.set_value();
    released = true;
  }

  std::promise<void> stalled;
  bool released = false;
};

TEST_F(AppStateShutdownTest, FloorWritesQueuedBeforeASignOutAndTheQuitRunOnceTheStateIsGone) {
  fake.sessionTokenReply.always(std::string("12|abc"));
  // Longer than a string keeps inline: its letters are on the heap, freed
  // with the state.
  fake.currentNameReply.always(std::string("Augusta Ada King, Countess of Lovelace"));
  state = AppState::create(fake.services(), defaults, clock);
  settle();
  ASSERT_TRUE(state->isLoggedIn());

  stallFloorQueue();
  fake.adoptAuthoritativeTodayReply.then(500);
  spawn(fake.onServerToday(500));
  executor.runUntilIdle();
  state->logout();
  executor.runUntilIdle();
  ASSERT_FALSE(state->isLoggedIn());
  ASSERT_FALSE(state->isLoggingOut());

  // The quit: the application object lets go of the state.
  const std::weak_ptr<AppState> gone = state;
  state.reset();
  executor.runUntilIdle();
  ASSERT_TRUE(gone.expired()) << "something still holds the state";

  fake.log.clear();
  release();
  floorQueue.sync([] {});
  EXPECT_EQ(fake.log.take(), (Calls{"rebase(2026-01-15, 7, 500)", "clearFloor", "clearOfflineCache"}));
}

}  // namespace
}  // namespace halvora::test
