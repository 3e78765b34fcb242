// One clock write while a timer runs, as the mini timer card (its time text
// repainted, shadow and card from the cache) and the tray's tooltip pay it,
// on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include "OffscreenViews.h"
#include "app/services/PreferencesStore.h"
#include "app/shell/WindowManager.h"
#include "app/shell/minitimer/MiniTimerCard.h"
#include "app/shell/tray/MenuBarExtra.h"

namespace halvora::test {
namespace {

enum Payer { card = 1, tooltip = 2 };

void clockTick(benchmark::State& run, int payers) {
  OffscreenState views;
  AppState& state = *views.state;
  PreferencesStore preferences{views.folder / "settings.json"};
  WindowManager windows;
  state.isLoggedIn.set(true);
  state.trackingProjectName.set("Apollo");
  state.trackingTaskTitle.set("Landing checklist");
  state.setIsTracking(true);
  std::unique_ptr<MiniTimerCard> shown;
  std::unique_ptr<MenuBarExtra> tray;
  if (payers & card) {
    shown = std::make_unique<MiniTimerCard>(state);
    shown->show();
  }
  if (payers & tooltip)
    tray = std::make_unique<MenuBarExtra>(
        MenuBarContent::Dependencies{.state = state, .preferences = preferences, .windows = windows, .quit = [] {}});
  QApplication::processEvents();
  std::int64_t seconds = 3600;
  for (auto _ : run) {
    state.setTodaySeconds(++seconds);
    QApplication::processEvents();
  }
}

void miniTimerCardTick(benchmark::State& run) { clockTick(run, card); }
void trayTooltipTick(benchmark::State& run) { clockTick(run, tooltip); }
void cardAndTooltipTick(benchmark::State& run) { clockTick(run, card | tooltip); }
BENCHMARK(miniTimerCardTick);
BENCHMARK(trayTooltipTick);
BENCHMARK(cardAndTooltipTick);

}  // namespace
}  // namespace halvora::test
