#pragma once

#include <chrono>
#include <functional>

namespace halvora {

// The waits between reconnection attempts: the first wait, doubled after
// every attempt up to the ceiling, each spread by a random factor so that
// many agents dropped by one server restart do not come back in step.
class ReconnectBackoff {
 public:
  using Millis = std::chrono::milliseconds;

  struct Settings {
    Millis first{1000};
    Millis ceiling{30000};
    // Each wait lies within ± this share of its nominal value.
    double jitter = 0.5;
  };

  // `random` yields numbers in [0, 1).
  ReconnectBackoff(Settings settings, std::function<double()> random);

  // The wait before the next attempt; counts the attempt. Never above the
  // ceiling.
  Millis next();
  // Back to the first wait, after a successful connection.
  void reset();

 private:
  Settings settings_;
  std::function<double()> random_;
  int attempts_ = 0;
};

}  // namespace halvora
