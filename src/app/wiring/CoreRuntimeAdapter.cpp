#include "app/wiring/CoreRuntimeAdapter.h"

#include "core/log/Log.h"
#include "core/secure/KeychainStore.h"
#include "platform/dispatch/WorkerCall.h"

namespace halvora {

Task<void> CoreRuntimeAdapter::clearStoredSession() {
  return onWorker(
      [&keychain = keychain_] {
        try {
          keychain.clearSession();
        } catch (const std::exception& error) {
          // A logout goes on whatever the secret store says.
          Log::warn(std::string("Clearing the stored session failed: ") + error.what());
        }
      },
      workers_);
}

}  // namespace halvora
