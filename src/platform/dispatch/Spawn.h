#pragma once

#include "platform/dispatch/Task.h"

namespace halvora {

// Starts a task without awaiting it: its start is posted to the main
// executor, so tasks spawned one after another start in that order, after
// the work already queued there. The task owns itself until it ends. An
// exception escaping it is a programming error (operations started this way
// catch their own failures); it is rethrown from a main-executor work item
// of its own, where it surfaces instead of vanishing.
void spawn(Task<void> task);

}  // namespace halvora
