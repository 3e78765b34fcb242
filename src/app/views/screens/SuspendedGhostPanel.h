#pragma once

#include <QWidget>
#include <vector>

namespace halvora {

// A still imitation of the task panel for the expanded suspended screen: a
// header, a tab strip and task rows of the given title widths.
class SuspendedGhostPanel : public QWidget {
 public:
  explicit SuspendedGhostPanel(std::vector<int> rows, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<int> rows_;
};

}  // namespace halvora
