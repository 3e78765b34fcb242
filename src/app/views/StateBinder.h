#pragma once

#include <QObject>

#include "app/state/Subscription.h"

namespace halvora {

class ObservableObject;

// Turns the state object's change signal into at most one refreshed() per
// turn of the Qt event loop: a burst of writes (a reply that sets a dozen
// values) rebuilds each view once, after the burst. Main thread only; the
// state object must outlive the binder.
class StateBinder : public QObject {
  Q_OBJECT

 public:
  explicit StateBinder(ObservableObject& state, QObject* parent = nullptr);

 signals:
  void refreshed();

 private:
  void changed();

  Subscription subscription_;
  bool pending_ = false;
};

}  // namespace halvora
