#include "platform/socketio/ReconnectBackoff.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvora {

ReconnectBackoff::ReconnectBackoff(Settings settings, std::function<double()> random)
    : settings_(settings), random_(std::move(random)) {}

ReconnectBackoff::Millis ReconnectBackoff::next() {
  const double ceiling = static_cast<double>(settings_.ceiling.count());
  // Doubling stops counting once past the ceiling, so the exponent never
  // grows without bound over a long outage.
  const double nominal = std::min(static_cast<double>(settings_.first.count()) * std::ldexp(1.0, attempts_), ceiling);
  if (nominal < ceiling) ++attempts_;
  const double spread = settings_.jitter * (2.0 * random_() - 1.0);
  const double wait = std::clamp(nominal * (1.0 + spread), 0.0, ceiling);
  return Millis(static_cast<Millis::rep>(std::llround(wait)));
}

void ReconnectBackoff::reset() { attempts_ = 0; }

}  // namespace halvora
