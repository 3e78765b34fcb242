#pragma once

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/Completion.h"
#include "platform/dispatch/Task.h"

namespace halvora::test {

// A reply the test hands over when it chooses, to interleave operations:
// task() is what the fake returns, resolve()/fail() complete it, and the
// awaiting coroutine then goes on through the main executor. Copies share
// one reply; one coroutine may await it.
template <class T>
class Deferred {
 public:
  using Value = typename Completion<T>::Value;

  Task<T> task() const { return awaitReply(state_); }

  void resolve(Value value = {}) const { state_->resolve(std::move(value)); }
  void fail(std::exception_ptr error) const { state_->fail(std::move(error)); }
  template <class E>
  void failWith(E error) const {
    fail(std::make_exception_ptr(std::move(error)));
  }
  bool isDone() const { return state_->isDone(); }

 private:
  static Task<T> awaitReply(std::shared_ptr<Completion<T>> state) {
    if constexpr (std::is_void_v<T>) {
      co_await *state;
    } else {
      co_return co_await *state;
    }
  }

  std::shared_ptr<Completion<T>> state_ = std::make_shared<Completion<T>>();
};

}  // namespace halvora::test
