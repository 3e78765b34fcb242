#pragma once

#include <cstdint>

namespace halvora::IdleMonitor {

// Seconds since the session's last keyboard, pointer or wheel input, as the
// idle counter of $DISPLAY counts them: no phantom filtering, never negative.
int64_t systemIdleSeconds();

}  // namespace halvora::IdleMonitor
