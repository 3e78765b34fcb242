#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace halvora {

// SIGTERM, SIGINT and SIGHUP as requests to quit, delivered on the main
// thread: the handler only writes the signal's number into a pipe the event
// loop watches. (A signalfd would need the signals blocked in every thread,
// and that mask would pass on to child processes.) One per process.
class TerminationSignals final : public QObject {
 public:
  explicit TerminationSignals(std::function<void(int signal)> onSignal);
  ~TerminationSignals() override;

 private:
  void drain();

  std::function<void(int)> onSignal_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace halvora
