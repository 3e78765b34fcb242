#pragma once

#include <memory>

#include "platform/dispatch/Completion.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/Task.h"

namespace halvora {

// Suspends the awaiting coroutine for `delay` on the executor's timers (so
// tests wait on virtual time) without holding a thread; it goes on on the
// main executor. The wait starts when the task is first awaited.
inline Task<void> sleepFor(Millis delay, Executor& executor = MainExecutor::shared()) {
  auto done = std::make_shared<Completion<void>>();
  executor.asyncAfter(delay, [done] { done->resolve(); });
  co_await *done;
}

}  // namespace halvora
