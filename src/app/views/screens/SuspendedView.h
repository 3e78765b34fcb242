#pragma once

#include <QWidget>

namespace halvora {

class AppState;

// Shown in place of the dashboard while the user's account is suspended.
class SuspendedView : public QWidget {
 public:
  explicit SuspendedView(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace halvora
