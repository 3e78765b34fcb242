#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/TestHttpServer.h"

namespace halvora::test {

// The misbehaviour the stand-in server is told to show, for a while or until
// told otherwise:
//
//   garbage        200 with a body that is not JSON
//   error          500
//   slow           the right answer, after a delay
//   refuse_proofs  428 "proof_retry" for every protected request, as if no
//                  device proof passed
//   none           answer well again
//
// Thread-safe; time is the steady clock's, so the wall clock may jump.
class StandInFaults {
 public:
  enum class Mode { none, garbage, error, slow, refuseProofs };

  // Reads {"mode": name, "seconds": s (optional: until changed),
  // "delay_ms": ms (slow only, default 15000)}; throws
  // std::invalid_argument for anything else.
  void set(const nlohmann::json& order);
  // The mode in force with its time left and delay, as set() reads it.
  nlohmann::json describe() const;

  // The mode in force now (none once its time has run out).
  Mode current() const;
  std::chrono::milliseconds delay() const;

  static std::string name(Mode mode);

  // The answer a fault gives in place of the route's; nothing when the route
  // answers (possibly late: see delay()). `isProtected`: the request needs a
  // device proof.
  static std::optional<TestHttpServer::Answer> interfere(Mode mode, bool isProtected);

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;

  mutable std::mutex mutex_;
  Mode mode_ = Mode::none;
  std::optional<SteadyTime> until_;
  std::chrono::milliseconds delay_{15000};
};

}  // namespace halvora::test
