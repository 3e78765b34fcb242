#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/Completion.h"
#include "platform/dispatch/Task.h"
#include "platform/dispatch/WorkerPool.h"

namespace halvora {

// Runs a blocking call (a core service's network or file work) on the worker
// pool and resumes the awaiting coroutine on the main executor with its
// result or its exception. The call starts when the task is first awaited,
// never on the main thread.
template <class F, class R = std::invoke_result_t<F>>
Task<R> onWorker(F call, WorkerPool& pool = WorkerPool::shared()) {
  auto done = std::make_shared<Completion<R>>();
  pool.post([call = std::move(call), done]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        call();
        done->resolve();
      } else {
        done->resolve(call());
      }
    } catch (...) {
      done->fail(std::current_exception());
    }
  });
  if constexpr (std::is_void_v<R>) {
    co_await *done;
  } else {
    co_return co_await *done;
  }
}

}  // namespace halvora
