// The once-a-second redraw of today's time: one clock write with the time
// text on screen, through the repaint, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "app/state/AppState.h"
#include "app/views/TodaySecondsText.h"
#include "app/views/kit/AppFont.h"
#include "support/FakeAppServices.h"
#include "support/FakeClock.h"
#include "support/TempDir.h"
#include "support/TestExecutor.h"

namespace halvora::test {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "halvora_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

void clockWriteWithTimeText(benchmark::State& run) {
  application();
  FakeClock clock;
  TestExecutor executor{clock};
  MainExecutor::install(&executor);
  TempDir folder;
  UserDefaults defaults{folder / "user-defaults.json"};
  FakeAppServices fake{executor, clock};
  auto state = AppState::create(fake.services(), defaults, clock);
  executor.runUntilIdle();
  {
    TodaySecondsText text(state->clock(), "");
    text.setFont(AppFont::inter(40, AppFont::W::bold));
    text.resize(240, 50);
    text.show();
    QApplication::processEvents();
    std::int64_t seconds = 3600;
    for (auto _ : run) {
      state->setTodaySeconds(++seconds);
      QApplication::processEvents();
    }
  }
  state.reset();
  executor.runUntilIdle();
  MainExecutor::install(nullptr);
}
BENCHMARK(clockWriteWithTimeText);

}  // namespace
}  // namespace halvora::test
