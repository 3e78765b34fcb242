#pragma once

#include <QWidget>

namespace halvora {

class AppState;

// The sidebar's foot: the signed-in user and the sync state.
class SidebarFooter : public QWidget {
 public:
  explicit SidebarFooter(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace halvora
