#pragma once

// What the view benches share: one QApplication on Qt's offscreen platform
// for the whole run, and a state object over the recording fakes on
// virtual time, installed as the main executor while it lives.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include "app/state/AppState.h"
#include "support/FakeAppServices.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora::test {

inline QApplication& offscreenApplication() {
  static int argc = 1;
  static char name[] = "halvora_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

struct OffscreenState {
  OffscreenState() {
    offscreenApplication();
    MainExecutor::install(&executor);
    state = AppState::create(fake.services(), defaults, clock);
    executor.runUntilIdle();
  }
  ~OffscreenState() {
    state.reset();
    executor.runUntilIdle();
    MainExecutor::install(nullptr);
  }

  FakeClock clock;
  TestExecutor executor{clock};
  TempDir folder;
  UserDefaults defaults{folder / "user-defaults.json"};
  FakeAppServices fake{executor, clock};
  std::shared_ptr<AppState> state;
};

}  // namespace halvora::test
