#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/state/AppState.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/fs/UserDefaults.h"
#include "support/FakeAppServices.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora::test {

// A state object over recording fakes whose floor writes run on a queue
// with a thread of its own, as in the agent; the main executor is pumped
// by hand.
class AppStateFloorQueueFixture : public testing::Test {
 protected:
  AppStateFloorQueueFixture() { MainExecutor::install(&executor); }
  // The queue is made before the fake whose stores its writes call, so it
  // ends after them: what it still holds runs before they go.
  ~AppStateFloorQueueFixture() override {
    state.reset();
    floorQueue.sync([] {});
    executor.runUntilIdle();
    MainExecutor::install(nullptr);
  }

  FakeClock clock;
  TestExecutor executor{clock};
  SerialQueue floorQueue{"test.floor"};
  TempDir folder;
  UserDefaults defaults{folder / "user-defaults.json"};
  FakeAppServices fake{floorQueue, clock};
  std::shared_ptr<AppState> state;
};

}  // namespace halvora::test
