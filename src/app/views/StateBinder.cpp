#include "app/views/StateBinder.h"

#include "app/state/ObservableObject.h"

namespace halvora {

StateBinder::StateBinder(ObservableObject& state, QObject* parent)
    : QObject(parent), subscription_(state.onChange([this] { changed(); })) {}

void StateBinder::changed() {
  if (pending_) return;
  pending_ = true;
  // Queued on this object: a binder destroyed before the turn ends drops it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        pending_ = false;
        emit refreshed();
      },
      Qt::QueuedConnection);
}

}  // namespace halvora
