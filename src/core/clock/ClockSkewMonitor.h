#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/time/Clock.h"

namespace halvora {

// Judges the local wall clock against the server's. Every HTTP answer's
// "Date" header becomes one sample (local clock minus server clock); the
// median of the last five is the offset, and a median above 180 s means the
// machine's clock is ahead, which holds track and screenshot uploads until
// it comes back. A second, independent flag says the chunk outbox is holding
// a future-stamped head chunk.
//
// Any thread may call anything. The lock covers only the read-modify-write
// of the samples and flags; log lines, the report and the callbacks happen
// after it is released, on the calling thread, so a callback may read the
// flags again. The lock is never held together with any other lock of ours.
class ClockSkewMonitor {
 public:
  // The median must be strictly greater than this to count as ahead.
  static constexpr double aheadThresholdSeconds = 180.0;
  static constexpr std::size_t sampleWindow = 5;

  // The process-wide instance on the system clock; never destroyed.
  static ClockSkewMonitor& shared();

  explicit ClockSkewMonitor(Clock& clock);
  ClockSkewMonitor(const ClockSkewMonitor&) = delete;
  ClockSkewMonitor& operator=(const ClockSkewMonitor&) = delete;

  // Adds one sample: now minus the server's date. A single sample changes
  // neither the offset nor the flag.
  void report(WallTime serverDate);
  // The value of a "Date" header; text that is not an HTTP date is ignored.
  void report(std::string_view httpDateHeader);

  // Shifts every sample by a jump of the local wall clock (seconds, positive
  // forward) so the offset follows at once instead of after five answers.
  // With no samples yet, the step itself becomes the only sample.
  void applyLocalStep(double step);

  bool isAhead() const;
  // The median while ahead, else 0.
  double aheadSeconds() const;
  // The last computed median, ahead or not; positive when the local clock
  // is ahead of the server.
  double offsetSeconds() const;

  bool isHolding() const;
  void setHolding(bool holding);

  // Set once, before any sample arrives; called outside the lock on the
  // thread that caused the change, so they must hop to their own thread.
  // Called when the ahead flag flips, with the new flag and aheadSeconds().
  std::function<void(bool ahead, double seconds)> onChange;
  // Called on every change of the hold flag.
  std::function<void(bool holding)> onHoldChange;

 private:
  struct Verdict {
    bool wasAhead;
    bool ahead;
    double aheadSeconds;
  };

  double medianLocked() const;
  Verdict adoptMedianLocked(double median);

  Clock& clock_;
  mutable std::mutex lock_;
  std::vector<double> samples_;  // ring of at most sampleWindow entries
  std::size_t nextIndex_ = 0;    // the entry the next sample overwrites once the ring is full
  bool ahead_ = false;
  double aheadSecs_ = 0;
  double offsetSecs_ = 0;
  bool holdingFlag_ = false;
};

}  // namespace halvora
