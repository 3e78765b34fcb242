#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/Completion.h"
#include "platform/dispatch/Task.h"
#include "platform/dispatch/WorkerPool.h"

namespace halvora {

// Runs a blocking call through `post` (which hands it to another thread)
// and resumes the awaiting coroutine on the main executor with its result
// or its exception. The call is handed over when the task is first awaited.
template <class Post, class F, class R = std::invoke_result_t<F>>
Task<R> callThrough(Post post, F call) {
  auto done = std::make_shared<Completion<R>>();
  post([call = std::move(call), done]() mutable {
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

// Runs a blocking call (a core service's network or file work) on the worker
// pool and resumes the awaiting coroutine on the main executor with its
// result or its exception. The call starts when the task is first awaited,
// never on the main thread.
template <class F, class R = std::invoke_result_t<F>>
Task<R> onWorker(F call, WorkerPool& pool = WorkerPool::shared()) {
  return callThrough<>([&pool](Work job) { pool.post(std::move(job)); }, std::move(call));
}

// Like onWorker, but on one serial executor: the call runs after everything
// queued there before it (so a read follows the writes queued ahead of it).
template <class F, class R = std::invoke_result_t<F>>
Task<R> onQueue(Executor& queue, F call) {
  return callThrough<>([&queue](Work job) { queue.async(std::move(job)); }, std::move(call));
}

}  // namespace halvora
