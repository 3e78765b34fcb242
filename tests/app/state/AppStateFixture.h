#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/state/AppState.h"
#include "platform/fs/UserDefaults.h"
#include "support/FakeAppServices.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora::test {

using Calls = std::vector<std::string>;

// The ids of a list of projects or tasks, in order.
template <class Item>
std::vector<std::int64_t> ids(const std::vector<Item>& items) {
  std::vector<std::int64_t> found;
  for (const Item& item : items) found.push_back(item.id);
  return found;
}

// A state object over recording fakes on virtual time. Tests drive it by
// pumping the executor and read what it called from fake.log.
class AppStateFixture : public testing::Test {
 protected:
  AppStateFixture() { MainExecutor::install(&executor); }
  ~AppStateFixture() override {
    state.reset();
    executor.runUntilIdle();
    MainExecutor::install(nullptr);
  }

  // Makes the state object and runs its start (no stored session unless
  // the test scripted a token).
  AppState& make() {
    state = AppState::create(fake.services(), defaults, clock);
    executor.runUntilIdle();
    return *state;
  }
  // Starts with a stored session for user 7 (token "12|abc") and forgets
  // the start's calls.
  AppState& makeSignedIn() {
    fake.sessionTokenReply.always(std::string("12|abc"));
    fake.currentNameReply.always(std::string("Ada"));
    make();
    fake.log.clear();
    return *state;
  }
  void run() { executor.runUntilIdle(); }
  Calls calls() { return fake.log.take(); }

  FakeClock clock;
  TestExecutor executor{clock};
  TempDir folder;
  UserDefaults defaults{folder / "user-defaults.json"};
  FakeAppServices fake{executor, clock};
  std::shared_ptr<AppState> state;
};

}  // namespace halvora::test
