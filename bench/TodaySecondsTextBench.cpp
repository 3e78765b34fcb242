// The once-a-second redraw of today's time: one clock write with the time
// text on screen, through the repaint, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include "OffscreenViews.h"
#include "app/views/TodaySecondsText.h"
#include "app/views/kit/AppFont.h"

namespace halvora::test {
namespace {

void clockWriteWithTimeText(benchmark::State& run) {
  OffscreenState views;
  TodaySecondsText text(views.state->clock(), "");
  text.setFont(AppFont::inter(40, AppFont::W::bold));
  text.resize(240, 50);
  text.show();
  QApplication::processEvents();
  std::int64_t seconds = 3600;
  for (auto _ : run) {
    views.state->setTodaySeconds(++seconds);
    QApplication::processEvents();
  }
}
BENCHMARK(clockWriteWithTimeText);

}  // namespace
}  // namespace halvora::test
