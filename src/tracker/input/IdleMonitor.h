#pragma once

#include <cstdint>

namespace halvora::IdleMonitor {

// Seconds since the session's last input of any kind, as the X server counts
// them: no phantom filtering, never negative.
int64_t systemIdleSeconds();

}  // namespace halvora::IdleMonitor
