#pragma once

#include <QWidget>

namespace halvora {

class AppState;

// The task panel beside the sidebar: the selected project's tasks.
class RightTaskPanel : public QWidget {
 public:
  explicit RightTaskPanel(AppState& state, QWidget* parent = nullptr);

 private:
  AppState& state_;
};

}  // namespace halvora
