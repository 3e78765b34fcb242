#pragma once

#include "platform/dispatch/Task.h"

namespace halvora {

// What the application state uses of the core runtime beyond the log and
// the configuration (which it calls directly).
class CoreRuntimeSeam {
 public:
  virtual ~CoreRuntimeSeam() = default;

  // Deletes the stored session (keychain item and sealed fallback) off the
  // main thread; failures are swallowed.
  virtual Task<void> clearStoredSession() = 0;
};

}  // namespace halvora
