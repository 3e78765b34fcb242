#pragma once

#include <QColor>
#include <QWidget>
#include <vector>

namespace halvora {

// A still imitation of the sidebar for the suspended screen: a timer block,
// a search field and a few project rows, with fixed texts and no input.
class SuspendedGhostSidebar : public QWidget {
 public:
  struct Row {
    QColor color;
    int width;
  };
  static const std::vector<Row>& defaultRows();

  explicit SuspendedGhostSidebar(std::vector<Row> rows = defaultRows(), QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<Row> rows_;
};

}  // namespace halvora
