#pragma once

#include <string>
#include <vector>

#include "platform/power/PowerSource.h"

namespace halvora::test {

// A power source the test fires by hand. It records what the monitor asks of
// it in a journal the test owns (so handler calls can be written into the
// same list), and like the real one calls nothing before start.
class FakePowerSource final : public PowerSource {
 public:
  explicit FakePowerSource(std::vector<std::string>& journal) : journal_(journal) {}
  void start(Handlers handlers) override {
    journal_.push_back("start");
    handlers_ = std::move(handlers);
    if (!available && handlers_.sleepUnobserved) handlers_.sleepUnobserved();
  }
  void stop() override { journal_.push_back("stop"); }
  void takeSleepInhibitor() override { journal_.push_back("take"); }
  void releaseSleepInhibitor() override { journal_.push_back("release"); }

  void sleep(bool sleeping) {
    if (handlers_.prepareForSleep) handlers_.prepareForSleep(sleeping);
  }
  void lock(bool locked) {
    if (handlers_.lockChanged) handlers_.lockChanged(locked);
  }

  bool available = true;

 private:
  std::vector<std::string>& journal_;
  Handlers handlers_;
};

}  // namespace halvora::test
