#include "platform/dispatch/Spawn.h"

#include <exception>
#include <memory>
#include <utility>

#include "platform/dispatch/MainExecutor.h"

namespace halvora {
namespace {

// A coroutine frame that nobody awaits: it starts suspended and frees itself
// when its body ends.
struct Detached {
  struct promise_type {
    Detached get_return_object() { return Detached{std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() noexcept { std::terminate(); }  // the body catches everything
  };
  std::coroutine_handle<promise_type> handle;
};

Detached runDetached(Task<void> task) {
  std::exception_ptr escaped;
  try {
    co_await std::move(task);
  } catch (...) {
    escaped = std::current_exception();
  }
  if (escaped) MainExecutor::post([escaped] { std::rethrow_exception(escaped); });
}

// Frees a frame whose start was dropped by an executor that went away
// before running it.
struct PendingStart {
  PendingStart() = default;
  PendingStart(const PendingStart&) = delete;
  PendingStart& operator=(const PendingStart&) = delete;
  std::coroutine_handle<> frame;
  ~PendingStart() {
    if (frame) frame.destroy();
  }
};

}  // namespace

void spawn(Task<void> task) {
  auto start = std::make_shared<PendingStart>();
  start->frame = runDetached(std::move(task)).handle;
  MainExecutor::post([start] { std::exchange(start->frame, nullptr).resume(); });
}

}  // namespace halvora
