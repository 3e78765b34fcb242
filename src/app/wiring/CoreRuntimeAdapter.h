#pragma once

#include "app/state/CoreRuntimeSeam.h"
#include "platform/dispatch/WorkerPool.h"

namespace halvora {

class KeychainStore;

// The keychain store behind the state's CoreRuntimeSeam: the stored
// session is deleted on the worker pool.
class CoreRuntimeAdapter final : public CoreRuntimeSeam {
 public:
  CoreRuntimeAdapter(KeychainStore& keychain, WorkerPool& workers) : keychain_(keychain), workers_(workers) {}

  Task<void> clearStoredSession() override;

 private:
  KeychainStore& keychain_;
  WorkerPool& workers_;
};

}  // namespace halvora
