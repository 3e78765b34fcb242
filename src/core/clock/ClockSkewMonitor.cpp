#include "core/clock/ClockSkewMonitor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/log/Log.h"
#include "core/report/ErrorReporter.h"
#include "platform/time/TimeFormat.h"

namespace halvora {

namespace {

// Whole seconds and the nanoseconds beyond them are subtracted apart: the
// two times can lie further apart than 64 bits of nanoseconds reach (a
// server date in 1680 seen from 2026), whole-second counts never overflow,
// and a sub-second difference stays exact.
double secondsBetween(WallTime later, WallTime earlier) {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const seconds whole =
      duration_cast<seconds>(later.time_since_epoch()) - duration_cast<seconds>(earlier.time_since_epoch());
  const Nanos fraction = later.time_since_epoch() % seconds(1) - earlier.time_since_epoch() % seconds(1);
  return static_cast<double>(whole.count()) + std::chrono::duration<double>(fraction).count();
}

}  // namespace

ClockSkewMonitor& ClockSkewMonitor::shared() {
  static ClockSkewMonitor* instance = new ClockSkewMonitor(Clock::system());
  return *instance;
}

ClockSkewMonitor::ClockSkewMonitor(Clock& clock) : clock_(clock) { samples_.reserve(sampleWindow); }

void ClockSkewMonitor::report(std::string_view httpDateHeader) {
  if (auto serverDate = TimeFormat::parseHttpDate(httpDateHeader)) report(*serverDate);
}

void ClockSkewMonitor::report(WallTime serverDate) {
  // Read before taking the lock: the clock may have a lock of its own.
  const double sample = secondsBetween(clock_.now(), serverDate);
  Verdict verdict{};
  {
    std::lock_guard guard(lock_);
    if (samples_.size() >= sampleWindow) {
      samples_[nextIndex_] = sample;
    } else {
      samples_.push_back(sample);
    }
    nextIndex_ = (nextIndex_ + 1) % sampleWindow;
    // One answer alone could be a stray; it takes two to move the offset.
    if (samples_.size() < 2) return;
    verdict = adoptMedianLocked(medianLocked());
  }
  if (verdict.ahead == verdict.wasAhead) return;

  if (verdict.ahead) {
    const std::int64_t whole = static_cast<std::int64_t>(verdict.aheadSeconds);  // toward zero
    const std::string n = std::to_string(whole);
    Log::warn("ClockSkew: local clock ~" + n + "s AHEAD of server — holding track sync");
    ErrorReporter::report({.kind = "clock_skew",
                           .message = "Machine clock ahead of server by ~" + n + "s — sync held, user warned",
                           .context = {{"ahead_seconds", whole}},
                           .throttleKey = "clock-skew"});
  } else {
    Log::info("ClockSkew: clock back in agreement with server — sync resumes");
  }
  if (onChange) onChange(verdict.ahead, verdict.aheadSeconds);
}

void ClockSkewMonitor::applyLocalStep(double step) {
  Verdict verdict{};
  {
    std::lock_guard guard(lock_);
    if (samples_.empty()) {
      // A seed, not a server answer: the ring position does not move.
      samples_.push_back(step);
    } else {
      for (double& sample : samples_) sample += step;
    }
    verdict = adoptMedianLocked(medianLocked());
  }

  char text[512];
  std::snprintf(text, sizeof text,
                "ClockSkew: LOCAL clock step %+.0fs detected — offset adjusted immediately (ahead=%s)", step,
                verdict.ahead ? "true" : "false");
  Log::warn(text);
  if (verdict.ahead != verdict.wasAhead && onChange) onChange(verdict.ahead, verdict.aheadSeconds);
}

bool ClockSkewMonitor::isAhead() const {
  std::lock_guard guard(lock_);
  return ahead_;
}

double ClockSkewMonitor::aheadSeconds() const {
  std::lock_guard guard(lock_);
  return aheadSecs_;
}

double ClockSkewMonitor::offsetSeconds() const {
  std::lock_guard guard(lock_);
  return offsetSecs_;
}

bool ClockSkewMonitor::isHolding() const {
  std::lock_guard guard(lock_);
  return holdingFlag_;
}

void ClockSkewMonitor::setHolding(bool holding) {
  {
    std::lock_guard guard(lock_);
    if (holdingFlag_ == holding) return;
    holdingFlag_ = holding;
  }
  if (holding) Log::info("ClockSkew: queue head future-stamped after a clock step-back — holding, user reassured");
  if (onHoldChange) onHoldChange(holding);
}

// The upper middle for an even count.
double ClockSkewMonitor::medianLocked() const {
  std::vector<double> sorted = samples_;
  std::sort(sorted.begin(), sorted.end());
  return sorted[sorted.size() / 2];
}

ClockSkewMonitor::Verdict ClockSkewMonitor::adoptMedianLocked(double median) {
  const bool wasAhead = ahead_;
  offsetSecs_ = median;
  ahead_ = median > aheadThresholdSeconds;
  aheadSecs_ = ahead_ ? median : 0;
  return {wasAhead, ahead_, aheadSecs_};
}

}  // namespace halvora
