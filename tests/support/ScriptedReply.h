#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

#include "platform/dispatch/Task.h"
#include "support/Deferred.h"

namespace halvora::test {

// The answers a fake gives to one asynchronous call: queued one-off answers
// first (a value, a failure or a Deferred the test completes later), then
// the standing answer.
template <class T>
class ScriptedReply {
 public:
  using Value = typename Completion<T>::Value;

  explicit ScriptedReply(Value standing = {}) { always(std::move(standing)); }

  void always(Value value) {
    standing_ = [value] { return answer(value); };
  }
  void alwaysFail(std::exception_ptr error) {
    standing_ = [error] { return failedTask<T>(error); };
  }
  template <class E>
  void alwaysFailWith(E error) {
    alwaysFail(std::make_exception_ptr(std::move(error)));
  }
  void then(Value value) {
    queued_.push_back([value] { return answer(value); });
  }
  void thenFail(std::exception_ptr error) {
    queued_.push_back([error] { return failedTask<T>(error); });
  }
  template <class E>
  void thenFailWith(E error) {
    thenFail(std::make_exception_ptr(std::move(error)));
  }
  void thenWait(const Deferred<T>& deferred) {
    queued_.push_back([deferred] { return deferred.task(); });
  }

  Task<T> next() {
    if (queued_.empty()) return standing_();
    auto reply = std::move(queued_.front());
    queued_.pop_front();
    return reply();
  }

 private:
  static Task<T> answer(const Value& value) {
    if constexpr (std::is_void_v<T>) {
      return readyTask();
    } else {
      return readyTask(value);
    }
  }

  std::function<Task<T>()> standing_;
  std::deque<std::function<Task<T>()>> queued_;
};

}  // namespace halvora::test
