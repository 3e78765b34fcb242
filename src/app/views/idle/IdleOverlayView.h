#pragma once

#include <QWidget>

namespace halvora {

class AppState;

// The scrim and idle card over the whole main window while the user is away.
class IdleOverlayView : public QWidget {
 public:
  explicit IdleOverlayView(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace halvora
