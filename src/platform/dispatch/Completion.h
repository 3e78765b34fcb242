#pragma once

#include <coroutine>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/dispatch/MainExecutor.h"

namespace halvora {

// A result that arrives from elsewhere (a worker thread, a test) and that one
// coroutine awaits. Completing it from any thread posts the awaiting
// coroutine's resumption to the main executor, so the coroutine always goes
// on on the main thread, after the work queued there before it. Awaiting a
// result that is already there goes on at once. Completing twice is a
// programming error (std::logic_error).
template <class T>
class Completion {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  void resolve(Value value = {}) { finish(std::move(value), nullptr); }
  void fail(std::exception_ptr error) { finish(std::nullopt, std::move(error)); }

  bool isDone() const {
    std::lock_guard lock(mutex_);
    return done_;
  }

  auto operator co_await() noexcept {
    struct Awaiter {
      Completion& completion;
      bool await_ready() noexcept { return completion.isDone(); }
      bool await_suspend(std::coroutine_handle<> awaiting) {
        std::lock_guard lock(completion.mutex_);
        if (completion.done_) return false;
        completion.waiter_ = awaiting;
        return true;
      }
      T await_resume() { return completion.take(); }
    };
    return Awaiter{*this};
  }

 private:
  void finish(std::optional<Value> value, std::exception_ptr error) {
    std::coroutine_handle<> waiter;
    {
      std::lock_guard lock(mutex_);
      if (done_) throw std::logic_error("Completion finished twice");
      done_ = true;
      value_ = std::move(value);
      error_ = std::move(error);
      waiter = std::exchange(waiter_, nullptr);
    }
    if (waiter) MainExecutor::post([waiter] { waiter.resume(); });
  }

  // Moves the outcome out, so the awaiting thread is the one that frees it
  // (an exception object included), whoever drops the Completion last.
  T take() {
    std::unique_lock lock(mutex_);
    if (std::exception_ptr error = std::exchange(error_, nullptr)) {
      lock.unlock();
      std::rethrow_exception(std::move(error));
    }
    if constexpr (!std::is_void_v<T>) return std::move(*value_);
  }

  mutable std::mutex mutex_;
  bool done_ = false;
  std::optional<Value> value_;
  std::exception_ptr error_;
  std::coroutine_handle<> waiter_;
};

}  // namespace halvora
