#pragma once

#include <functional>

#include "platform/dispatch/Task.h"

namespace halvora {

// Starts `work` on the main executor and blocks the calling thread until the
// task it returns has ended, however it ended. For the hooks a sync pass
// waits for: the pass runs on a worker, the work belongs to the main thread.
// Never call it on the main thread (it would wait for itself).
void awaitOnMain(std::function<Task<void>()> work);

}  // namespace halvora
