#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

namespace halvora {

struct FrameBox;

// Keeps a FrameBox at the frame of `target` in the coordinates of its
// ancestor named "taskPane" (the window when there is none): written when the
// target is first shown and again whenever it or an ancestor below the pane
// moves or is resized. It draws nothing and dies with its target; the box
// must outlive it.
class FrameTracker : public QObject {
 public:
  FrameTracker(QWidget* target, FrameBox& box);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watchAncestors();
  void record();

  QWidget* target_;
  FrameBox& box_;
  std::vector<QPointer<QWidget>> watched_;
};

}  // namespace halvora
