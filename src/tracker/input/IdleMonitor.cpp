#include "tracker/input/IdleMonitor.h"

#include <algorithm>

#include "platform/x11/X11IdleCounter.h"

namespace halvora::IdleMonitor {

int64_t systemIdleSeconds() { return std::max<int64_t>(X11IdleCounter::shared().idleMilliseconds() / 1000, 0); }

}  // namespace halvora::IdleMonitor
