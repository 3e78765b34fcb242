#include "platform/dispatch/MainExecutor.h"

#include <atomic>
#include <stdexcept>

namespace halvora {
namespace {

std::atomic<MainExecutor*> installed{nullptr};

}  // namespace

MainExecutor& MainExecutor::shared() {
  MainExecutor* executor = installed.load(std::memory_order_acquire);
  if (!executor) throw std::logic_error("no main executor installed");
  return *executor;
}

void MainExecutor::install(MainExecutor* executor) { installed.store(executor, std::memory_order_release); }

void MainExecutor::post(Work work) { shared().async(std::move(work)); }

bool MainExecutor::isMainThread() { return shared().isCurrent(); }

}  // namespace halvora
