#pragma once

namespace halvora {

// How the watchdog ends a process whose main thread is wedged: it starts
// the agent again when it can and ends this process with exit status 70.
class Relauncher {
 public:
  virtual ~Relauncher() = default;

  // Never returns in the agent; test doubles record the call and return.
  virtual void relaunchAndExit() = 0;
};

}  // namespace halvora
