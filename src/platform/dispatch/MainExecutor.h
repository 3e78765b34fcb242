#pragma once

#include "platform/dispatch/Executor.h"

namespace halvora {

// The main thread as an executor. The application installs its Qt-backed
// implementation at start-up; tests install a TestExecutor.
class MainExecutor : public Executor {
 public:
  // The installed main executor. Installing none and asking is a programming
  // error (std::logic_error).
  static MainExecutor& shared();
  // Installs the process's main executor; nullptr uninstalls (tests).
  static void install(MainExecutor* executor);
  // Shorthand for shared().async(work).
  static void post(Work work);
  // True when called on the main thread.
  static bool isMainThread();
};

}  // namespace halvora
