#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <variant>
#include <vector>

#include "platform/http/HttpClient.h"

namespace halvora::test {

// An HttpClient that records every request and answers from a script,
// without a network. Safe to call from any number of threads:
//
//   FakeHttpClient http;
//   http.script(TransportError(TransportError::Kind::ConnectionFailed, "refused"));
//   ... code under test sends on a worker thread ...
//   ASSERT_TRUE(http.waitForRequests(1));
//
// Each send() takes the next scripted outcome; with none left it answers the
// default outcome (200, empty body).
class FakeHttpClient final : public HttpClient {
 public:
  // A response to return, or a transport error to throw.
  using Outcome = std::variant<HttpResponse, TransportError>;

  void script(Outcome outcome);
  void setDefault(Outcome outcome);

  HttpResponse send(const HttpRequest& request) override;

  // Every request received so far, in order of arrival.
  std::vector<HttpRequest> requests() const;
  // Waits until at least `count` requests have arrived; false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<HttpRequest> requests_;
  std::deque<Outcome> scripted_;
  Outcome default_ = HttpResponse{.status = 200};
};

}  // namespace halvora::test
