#pragma once

#include <mutex>

namespace halvora {

// One run of an operation that must not overlap itself (a drain, a flush):
// the flag that says a run is in flight is set when the guard is made and
// cleared when it goes, on every way out of the run, a throw included.
//
// The flag is guarded by the mutex `lock` manages. The caller holds it when
// making the guard (after finding the flag clear, in the same stretch) and
// may release and take it again during the run; the guard takes it again if
// need be to clear the flag. Declared after `lock`, so it goes first.
class InFlightGuard {
 public:
  InFlightGuard(std::unique_lock<std::mutex>& lock, bool& inFlight) : lock_(lock), inFlight_(inFlight) {
    inFlight_ = true;
  }
  ~InFlightGuard() {
    if (!lock_.owns_lock()) lock_.lock();
    inFlight_ = false;
  }
  InFlightGuard(const InFlightGuard&) = delete;
  InFlightGuard& operator=(const InFlightGuard&) = delete;

 private:
  std::unique_lock<std::mutex>& lock_;
  bool& inFlight_;
};

}  // namespace halvora
