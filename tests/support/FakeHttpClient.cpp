#include "support/FakeHttpClient.h"

#include <utility>

namespace halvora::test {

void FakeHttpClient::script(Outcome outcome) {
  std::lock_guard lock(mutex_);
  scripted_.push_back(std::move(outcome));
}

void FakeHttpClient::setDefault(Outcome outcome) {
  std::lock_guard lock(mutex_);
  default_ = std::move(outcome);
}

HttpResponse FakeHttpClient::send(const HttpRequest& request) {
  Outcome outcome = HttpResponse{};
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (scripted_.empty()) {
      outcome = default_;
    } else {
      outcome = std::move(scripted_.front());
      scripted_.pop_front();
    }
    // Under the lock: a waiter that returns may destroy this object, and must
    // not do so while the notification is still being made.
    arrived_.notify_all();
  }
  if (auto* error = std::get_if<TransportError>(&outcome)) throw *error;
  return std::get<HttpResponse>(std::move(outcome));
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeHttpClient::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

}  // namespace halvora::test
