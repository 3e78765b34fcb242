#include "app/wiring/MainHook.h"

#include <future>
#include <memory>
#include <utility>

#include "core/log/Log.h"
#include "platform/dispatch/Spawn.h"

namespace halvora {
namespace {

Task<void> runThenRelease(std::function<Task<void>()> work, std::shared_ptr<std::promise<void>> finished) {
  try {
    co_await work();
  } catch (const std::exception& error) {
    // The pass goes on: what the hook failed at is its own business.
    Log::warn(std::string("Sync hook failed: ") + error.what());
  } catch (...) {
    Log::warn("Sync hook failed");
  }
  finished->set_value();
}

}  // namespace

void awaitOnMain(std::function<Task<void>()> work) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  spawn(runThenRelease(std::move(work), std::move(finished)));
  done.wait();
}

}  // namespace halvora
