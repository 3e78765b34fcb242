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
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<R>) {
        call();
        done->resolve();
      } else {
        done->resolve(call());
      }
      return;
    } catch (...) {
      failure = std::current_exception();
    }
    // Handed over outside the handler, so this thread holds no reference to
    // the exception once the awaiting coroutine can run.
    done->fail(std::move(failure));
  });
  if constexpr (std::is_void_v<R>) {
    co_await *done;
  } else {
    co_return co_await *done;
  }
}

}  // namespace halvora
