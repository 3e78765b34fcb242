// One engine tick on its way to the screen: computed on a tracker thread,
// handed through the production tracker adapter to the Qt main executor,
// taken by the state object and written into its clock model.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <memory>

#include "app/runtime/QtMainExecutor.h"
#include "app/state/AppState.h"
#include "app/wiring/TrackerAdapter.h"
#include "platform/dispatch/SerialQueue.h"
#include "TrackerBenchRig.h"
#include "support/FakeAppServices.h"

namespace halvora {
namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "halvora_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = new QCoreApplication(argc, argv);
  return *instance;
}

// The rig's tracker with its callbacks on the installed Qt main executor,
// its queue advanced one second at a time on the "tracker" thread.
struct Threads {
  // The executor needs the application object first.
  QCoreApplication& app = application();
  QtMainExecutor main;
  bool installed = (MainExecutor::install(&main), true);
  SerialQueue trackerThread{"bench.tracker"};
  SerialQueue io{"bench.tracker.io"};
};

struct Bench : Threads, TrackerBenchRig<> {
  Bench() : TrackerBenchRig<>(Threads::io, Threads::main) {}
  // The queues are bases, so they end after the rig: every write the
  // tracker queued on `io` (the outbox's, the checkpoint's) has to be done
  // before the rig's members go.
  ~Bench() {
    tracker->stop();
    state.reset();
    trackerThread.sync([] {});
    Threads::io.sync([] {});
    QCoreApplication::processEvents();
    MainExecutor::install(nullptr);
  }

  std::function<void()> inputProblem, windowProblem, windowResolved;
  TrackerAdapter adapter{{.tracker = tracker,
                          .workers = WorkerPool::shared(),
                          .inputPermission = [] { return true; },
                          .onInputPermissionProblem = inputProblem,
                          .onWindowPermissionProblem = windowProblem,
                          .onWindowPermissionResolved = windowResolved}};
  // Every other seam records; the floor writes never come (no active day).
  test::FakeAppServices fake{Threads::io, clock};
  AppServices services{fake, fake, fake, adapter, fake, fake, fake, fake, fake, Threads::io, fake, [](int low, int) { return low; }};
  UserDefaults defaults{support / "user-defaults.json"};
  std::shared_ptr<AppState> state = AppState::create(services, defaults, clock);
};

void BM_TickFromTrackerThreadToClockModel(benchmark::State& run) {
  Bench b;
  QCoreApplication::processEvents();
  b.tracker->start(12, 345, 0);
  std::int64_t shown = b.state->clock().todaySeconds();
  for (auto _ : run) {
    b.trackerThread.async([&b] {
      b.input.addInput(1, 1);
      b.queue.advance(1s);
    });
    while (b.state->clock().todaySeconds() == shown) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    }
    shown = b.state->clock().todaySeconds();
    if (shown % 590 == 0) {  // stay clear of the cadence flush
      run.PauseTiming();
      b.trackerThread.sync([&b] {
        b.tracker->stop();
        b.tracker->start(12, 345, 0);
      });
      QCoreApplication::processEvents();
      shown = b.state->clock().todaySeconds();
      run.ResumeTiming();
    }
  }
}
BENCHMARK(BM_TickFromTrackerThreadToClockModel)->UseRealTime();

}  // namespace
}  // namespace halvora
