#include "app/shell/UnplannedExit.h"

#include <stdlib.h>

#include <atomic>
#include <string>

#include "core/log/Log.h"

namespace halvora::UnplannedExit {
namespace {

std::atomic<bool> armed{false};

void onExit(int status, void*) {
  if (!armed.exchange(false)) return;
  Log::error("Ending with status " + std::to_string(status) + " outside the agent's own quit (did the X server go away?)");
  Log::waitForPendingWrites();
  ::_Exit(status);
}

}  // namespace

void arm() {
  static const bool registered = ::on_exit(onExit, nullptr) == 0;
  armed.store(registered);
}

void disarm() { armed.store(false); }

}  // namespace halvora::UnplannedExit
